// Work that can wait for the first frame: whether a frame has been painted since `key` last
// changed. Effects alone do not say so: another render of the component before the paint (the
// shell's scan list arriving, say) runs its pending effects at once.
import { useEffect, useState } from 'preact/hooks';
import { onNextPaint } from './taskTurns';

export function usePaintedSince(key: unknown): boolean {
  const [painted, setPainted] = useState<{ key: unknown } | null>(null);
  useEffect(() => onNextPaint(() => setPainted({ key })), [key]);
  return painted !== null && painted.key === key;
}
