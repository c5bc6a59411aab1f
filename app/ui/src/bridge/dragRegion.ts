// The attribute that marks an element as a drag region of the window (see window.ts).
export const DRAG_REGION = 'data-drag-region';
