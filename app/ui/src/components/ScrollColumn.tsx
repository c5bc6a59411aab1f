// A view's own scrolling area with its content in a centred column of a limited width.
import type { ComponentChildren } from 'preact';
import './ScrollColumn.css';

export function ScrollColumn({ class: extra, children }: { class: string; children?: ComponentChildren }) {
  return (
    <div class="scroll-area">
      <div class={`scroll-column ${extra}`}>{children}</div>
    </div>
  );
}
