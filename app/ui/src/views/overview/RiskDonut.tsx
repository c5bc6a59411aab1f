// The mix of risk levels as a ring: one arc per level in its severity's colour, critical first,
// from twelve o'clock clockwise. A level without files draws nothing and there is no track.
import type { Severity } from '../../app/records';
import { severityColors } from '../../theme/labels';

const RADIUS = 46;
const CIRCUMFERENCE = 2 * Math.PI * RADIUS;
const ORDER: Severity[] = ['critical', 'high', 'medium', 'low'];

export type RiskCounts = Record<Severity, number>;

export function RiskDonut(counts: RiskCounts) {
  const sum = ORDER.reduce((total, severity) => total + counts[severity], 0);
  const whole = Math.max(1, sum);
  let start = 0;
  const arcs = ORDER.flatMap((severity) => {
    const length = (counts[severity] / whole) * CIRCUMFERENCE;
    const offset = start;
    start += length;
    if (counts[severity] === 0) return [];
    return [
      <circle
        key={severity}
        class="donut-arc"
        data-severity={severity}
        cx={60}
        cy={60}
        r={RADIUS}
        fill="none"
        stroke={severityColors[severity]}
        stroke-width={15}
        stroke-dasharray={`${length} ${CIRCUMFERENCE - length}`}
        stroke-dashoffset={-offset}
      />,
    ];
  });
  return (
    <div class="risk-donut">
      <svg width={112} height={112} viewBox="0 0 120 120" aria-hidden="true">
        {/* A circle's stroke starts at three o'clock; turning it back a quarter starts it at twelve. */}
        <g transform="rotate(-90 60 60)">{arcs}</g>
      </svg>
      <div class="risk-donut-middle">
        <span class="num risk-donut-sum">{sum}</span>
        <span class="risk-donut-unit">files</span>
      </div>
    </div>
  );
}
