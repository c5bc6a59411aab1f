// Waits that let the window draw and answer input between pieces of long work.

// Calls `callback` once the next frame has been painted: frame callbacks run before their frame
// is painted, and a task queued from one runs after it. Returns what cancels it.
export function onNextPaint(callback: () => void): () => void {
  let timer = 0;
  const frame = requestAnimationFrame(() => {
    timer = window.setTimeout(callback, 0);
  });
  return () => {
    cancelAnimationFrame(frame);
    window.clearTimeout(timer);
  };
}

export function afterNextPaint(): Promise<void> {
  return new Promise((resolve) => onNextPaint(resolve));
}

// Resolves in a task of its own, after the input and frames already waiting.
export function nextTask(): Promise<void> {
  return new Promise((resolve) => window.setTimeout(resolve, 0));
}
