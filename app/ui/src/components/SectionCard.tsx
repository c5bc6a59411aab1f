// A bordered section: a header row with the title at the left and an optional action at the right,
// then the body.
import type { ComponentChildren } from 'preact';
import './SectionCard.css';

interface SectionCardProps {
  title: string;
  action?: ComponentChildren;
  class?: string;
  children?: ComponentChildren;
}

export function SectionCard({ title, action, class: extra, children }: SectionCardProps) {
  return (
    <section class={extra ? `section-card ${extra}` : 'section-card'} aria-label={title}>
      <header class="section-card-head">
        <h2 class="label section-card-title">{title}</h2>
        {action}
      </header>
      <div class="section-card-body">{children}</div>
    </section>
  );
}
