// A file's maintenance pressure per bucket as a line, with the change from its first busy
// bucket to the last.
import type { Severity } from '../../app/records';
import { PRESSURE_HEIGHT, PRESSURE_WIDTH, pressureLine } from '../../lib/charts';
import { startYear } from '../../lib/dates';
import { round } from '../../lib/format';
import { severityColors } from '../../theme/labels';
import './PressureChart.css';

interface PressureChartProps {
  pressure: number[];
  severity: Severity;
  bucketStarts: number[];
}

export function PressureChart({ pressure, severity, bucketStarts }: PressureChartProps) {
  const line = pressureLine(pressure);
  if (!line) return null;
  const color = severityColors[severity];
  const last = pressure.length - 1;
  const lastY = (1 - pressure[last] / 100) * 100;
  const { delta, worse, eased } = line;
  const change =
    (worse ? '↑ ' : eased ? '↓ ' : '') +
    (delta > 0 ? '+' : '') +
    `${delta} ${worse ? 'worse' : eased ? 'eased' : 'flat'}`;
  return (
    <div class="pressure" style={{ color }}>
      <div class="pressure-drawing">
        <svg
          class="pressure-svg"
          viewBox={`0 0 ${PRESSURE_WIDTH} ${PRESSURE_HEIGHT}`}
          preserveAspectRatio="none"
          role="img"
          aria-label={`Maintenance pressure: ${pressure.map(round).join(', ')}`}
        >
          <polygon
            points={`0,${PRESSURE_HEIGHT} ${line.points.join(' ')} ${PRESSURE_WIDTH},${PRESSURE_HEIGHT}`}
            fill="currentColor"
            fill-opacity={0.14}
          />
          <polyline
            points={line.points.join(' ')}
            fill="none"
            stroke="currentColor"
            stroke-width={1.5}
            stroke-linejoin="round"
            vector-effect="non-scaling-stroke"
          />
        </svg>
        {/* Drawn outside the stretched drawing so it stays round. */}
        <span class="pressure-dot" style={{ top: `${lastY}%` }} />
      </div>
      <div class="pressure-foot">
        <span class="num pressure-years">
          {startYear(bucketStarts[line.firstIndex])} → {startYear(bucketStarts[last])}
        </span>
        <span class="num" style={{ color: worse ? color : 'var(--color-muted)' }}>
          {change}
        </span>
      </div>
    </div>
  );
}
