// How the critical count of a repository's newest scan differs from the scan before it.

export function deltaDisplay(delta: number | null): { text: string; tone: string; tooltip?: string } {
  if (delta === null) return { text: 'first scan', tone: 'delta-first' };
  if (delta === 0) return { text: '→ 0', tone: 'delta-same', tooltip: 'No change in critical findings' };
  if (delta > 0) return { text: `▲ ${delta}`, tone: 'delta-up', tooltip: `+${delta} critical vs the previous scan` };
  return { text: `▼ ${-delta}`, tone: 'delta-down', tooltip: `${delta} critical vs the previous scan` };
}

export function CriticalDelta({ delta }: { delta: number | null }) {
  const { text, tone, tooltip } = deltaDisplay(delta);
  return (
    <span class={`critical-delta num ${tone}`} title={tooltip}>
      {text}
    </span>
  );
}
