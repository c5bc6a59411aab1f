// Work that can wait for the first frame: whether a frame has been painted since `key` last
// changed. Effects alone do not say so: another render of the component before the paint (the
// shell's scan list arriving, say) runs its pending effects at once.
import { useEffect, useState } from 'preact/hooks';

export function usePaintedSince(key: unknown): boolean {
  const [painted, setPainted] = useState<{ key: unknown } | null>(null);
  useEffect(() => {
    let timer = 0;
    // Frame callbacks run before their frame is painted; a task queued from one runs after it.
    const frame = requestAnimationFrame(() => {
      timer = window.setTimeout(() => setPainted({ key }), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      window.clearTimeout(timer);
    };
  }, [key]);
  return painted !== null && painted.key === key;
}
