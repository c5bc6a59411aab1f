// The window's own title bar, in place of the system's: leading content, a drag area that moves
// the window and toggles maximise on a double-click, trailing content and the window buttons.
import type { ComponentChildren } from 'preact';
import { inShell } from '../bridge/ipc';
import { loadWindow } from '../bridge/loadWindow';
import { DRAG_REGION } from '../bridge/dragRegion';
import { WindowControls } from './WindowControls';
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
      <WindowControls />
    </header>
  );
}
