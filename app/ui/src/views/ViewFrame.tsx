// The scrolling area a view fills: each view scrolls itself, the page never does.
import type { ComponentChildren } from 'preact';
import './ViewFrame.css';

export function ViewFrame({ title, children }: { title: string; children?: ComponentChildren }) {
  return (
    <section class="view-frame">
      <div class="label">{title}</div>
      {children}
    </section>
  );
}
