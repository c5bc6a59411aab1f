// The window's own title bar, in place of the system's: leading content, a drag area that moves
// the window and toggles maximise on a double-click, and trailing content. The window buttons
// stand at its right end but come last in the page (see App), so that Tab reaches the page's own
// controls before them.
import type { ComponentChildren } from 'preact';
import { inShell } from '../bridge/ipc';
import { loadWindow } from '../bridge/loadWindow';
import { DRAG_REGION } from '../bridge/dragRegion';
import './TitleBar.css';

interface TitleBarProps {
  leading?: ComponentChildren;
  center?: ComponentChildren;
  trailing?: ComponentChildren;
}

function toggleMaximize(): void {
  if (!inShell()) return;
  loadWindow()
    .then((window) => window.toggleMaximize())
    .catch(() => {});
}

export function TitleBar({ leading, center, trailing }: TitleBarProps) {
  return (
    <header class="title-bar">
      {leading != null && <div class="title-bar-leading">{leading}</div>}
      <div class="title-bar-drag" {...{ [DRAG_REGION]: '' }} onDblClick={toggleMaximize}>
        {center}
      </div>
      {trailing != null && <div class="title-bar-trailing">{trailing}</div>}
    </header>
  );
}
