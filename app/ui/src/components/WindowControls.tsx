// Minimise, maximise/restore and close, drawn only inside the shell once the window handle is
// in hand. While the window has no focus the buttons are dimmed (see the attribute below).
import { useEffect, useState } from 'preact/hooks';
import { inShell, type Unlisten } from '../bridge/ipc';
import { loadWindow } from '../bridge/loadWindow';
import type { WindowHandle } from '../bridge/window';
import { CloseIcon, MaximizeIcon, MinimizeIcon, RestoreIcon } from './icons';
import './WindowControls.css';

const FOCUS_ATTRIBUTE = 'data-window-focused';

function markFocus(focused: boolean): void {
  document.documentElement.setAttribute(FOCUS_ATTRIBUTE, focused ? '1' : '0');
}

export function WindowControls() {
  const [win, setWin] = useState<WindowHandle | null>(null);
  const [maximized, setMaximized] = useState(false);

  useEffect(() => {
    if (!inShell()) return;
    let gone = false;
    loadWindow().then(
      (handle) => {
        if (!gone) setWin(handle);
      },
      () => {},
    );
    return () => {
      gone = true;
    };
  }, []);

  useEffect(() => {
    if (!win) return;
    let gone = false;
    const subscriptions: Unlisten[] = [];
    const keep = (unlisten: Unlisten) => (gone ? unlisten() : subscriptions.push(unlisten));
    const readMaximized = () =>
      win.isMaximized().then(
        (value) => {
          if (!gone) setMaximized(value);
        },
        () => {},
      );

    readMaximized();
    win.onResized(readMaximized).then(keep, () => {});
    win
      .onFocusChanged((focused) => {
        if (gone) return;
        markFocus(focused);
        if (focused) readMaximized();
      })
      .then(keep, () => {});
    win.isFocused().then(
      (focused) => {
        if (!gone) markFocus(focused);
      },
      () => {},
    );
    return () => {
      gone = true;
      for (const unlisten of subscriptions) unlisten();
      document.documentElement.removeAttribute(FOCUS_ATTRIBUTE);
    };
  }, [win]);

  if (!win) return null;

  const toggleMaximize = () => {
    setMaximized((value) => !value);
    const readBack = () => win.isMaximized().then(setMaximized, () => {});
    win.toggleMaximize().then(readBack, readBack);
  };

  return (
    <div class="window-controls">
      <button type="button" class="caption" aria-label="Minimize" onClick={() => win.minimize().catch(() => {})}>
        <MinimizeIcon />
      </button>
      <button
        type="button"
        class="caption"
        aria-label={maximized ? 'Restore' : 'Maximize'}
        onClick={toggleMaximize}
      >
        {maximized ? <RestoreIcon /> : <MaximizeIcon />}
      </button>
      <button
        type="button"
        class="caption caption-close"
        style={{ '--close-hover': '#c42b1c' }}
        aria-label="Close"
        onClick={() => win.close().catch(() => {})}
      >
        <CloseIcon />
      </button>
    </div>
  );
}
