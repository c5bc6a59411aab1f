// Waits that let the window draw and answer input between pieces of long work.

// Resolves once the next frame has been painted: frame callbacks run before their frame is
// painted, and a task queued from one runs after it.
export function afterNextPaint(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => window.setTimeout(resolve, 0)));
}

// Resolves in a task of its own, after the input and frames already waiting.
export function nextTask(): Promise<void> {
  return new Promise((resolve) => window.setTimeout(resolve, 0));
}
