// The window operations of the custom title bar. Loaded on first use, so a page outside the
// shell never fetches it. Loading it also turns on the drag regions: a press on an element marked
// with `data-drag-region` that turns into a drag moves the window.
import { DRAG_REGION } from './dragRegion';
import { listen, shellOp, type Unlisten } from './ipc';

export interface WindowHandle {
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  close(): Promise<void>;
  isMaximized(): Promise<boolean>;
  isFocused(): Promise<boolean>;
  onResized(callback: () => void): Promise<Unlisten>;
  onFocusChanged(callback: (focused: boolean) => void): Promise<Unlisten>;
  startDragging(): Promise<void>;
}

const handle: WindowHandle = {
  minimize: () => shellOp('window.minimize'),
  toggleMaximize: () => shellOp('window.toggle_maximize'),
  close: () => shellOp('window.close'),
  isMaximized: () => shellOp<boolean>('window.is_maximized'),
  isFocused: () => shellOp<boolean>('window.is_focused'),
  onResized: (callback) => listen('window-resized', () => callback()),
  onFocusChanged: (callback) => listen<boolean>('window-focus', (focused) => callback(!!focused)),
  startDragging: () => shellOp('window.start_dragging'),
};

// Pixels the pointer must travel with the button held before a press becomes a window move, so
// clicks and double-clicks on a drag region stay with the page.
const DRAG_THRESHOLD = 3;
let dragRegionsInstalled = false;

function installDragRegions(): void {
  if (dragRegionsInstalled) return;
  dragRegionsInstalled = true;
  let armed: { x: number; y: number } | null = null;
  document.addEventListener('mousedown', (event) => {
    const target = event.target as Element | null;
    const onRegion =
      event.button === 0 && event.detail <= 1 && !!target?.closest?.(`[${DRAG_REGION}]`);
    armed = onRegion ? { x: event.screenX, y: event.screenY } : null;
  });
  document.addEventListener('mousemove', (event) => {
    if (!armed) return;
    if ((event.buttons & 1) === 0) {
      armed = null;
      return;
    }
    if (Math.abs(event.screenX - armed.x) + Math.abs(event.screenY - armed.y) < DRAG_THRESHOLD) return;
    armed = null;
    handle.startDragging().catch(() => {});
  });
  document.addEventListener('mouseup', () => {
    armed = null;
  });
}

export function currentWindow(): WindowHandle {
  installDragRegions();
  return handle;
}
