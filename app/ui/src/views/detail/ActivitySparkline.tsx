// A file's changes per time bucket as bars; with tooltips naming each bucket's period.
import type { Severity } from '../../app/records';
import { activityBars, type Bar } from '../../lib/charts';
import { periodLabel } from '../../lib/dates';
import { severityColors } from '../../theme/labels';
import './ActivitySparkline.css';

interface ActivitySparklineProps {
  values: number[];
  severity: Severity;
  bucketStarts?: number[];
  bucketDays?: number;
  height?: number;
  interactive?: boolean;
}

// The bars without tooltips are drawn for the file table's Activity column, whose content is this
// wide: bars of equal width, 1 px apart, at least 2 px each.
const COLUMN_WIDTH = 56;
const GAP = 1;
const MIN_BAR = 2;

// The same bars as one picture: a path per value, since bars of one value share their height and
// opacity. A table shows dozens of these at once, and bars laid out as boxes each cost the table
// its first frame.
function BarPicture({ bars, values, height }: { bars: Bar[]; values: number[]; height: number }) {
  const n = bars.length;
  const barWidth = Math.max(MIN_BAR, (COLUMN_WIDTH - GAP * (n - 1)) / n);
  const width = n * barWidth + GAP * Math.max(0, n - 1);
  const paths = new Map<number, { d: string; opacity: number }>();
  bars.forEach((bar, i) => {
    const barHeight = bar.heightPercent == null ? 1 : (bar.heightPercent / 100) * height;
    const d = `M${i * (barWidth + GAP)} ${height - barHeight}h${barWidth}V${height}h${-barWidth}z`;
    const path = paths.get(values[i]);
    if (path) path.d += d;
    else paths.set(values[i], { d, opacity: bar.opacity });
  });
  return (
    <svg
      class="sparkline-picture"
      viewBox={`0 0 ${width} ${height}`}
      preserveAspectRatio="none"
      style={{ width: width > COLUMN_WIDTH ? `${width}px` : '100%', height: `${height}px` }}
    >
      {[...paths.values()].map((path, i) => (
        <path key={i} d={path.d} fill="currentColor" fill-opacity={path.opacity} />
      ))}
    </svg>
  );
}

export function ActivitySparkline(props: ActivitySparklineProps) {
  const { values, bucketStarts, height = 18, interactive = false } = props;
  const color = severityColors[props.severity];
  const bars = activityBars(values);
  const label = `Activity: ${values.join(', ')} changes per period`;
  if (!interactive) {
    return (
      <div class="sparkline" role="img" aria-label={label} style={{ height: `${height}px`, color }}>
        <BarPicture bars={bars} values={values} height={height} />
      </div>
    );
  }
  return (
    <div class="sparkline" role="img" aria-label={label} style={{ height: `${height}px`, color }}>
      {bars.map((bar, i) => {
        const start = bucketStarts?.[i];
        const value = values[i];
        return (
          <span
            key={i}
            class="sparkline-bar"
            title={
              start != null
                ? `${periodLabel(start, props.bucketDays ?? 0)}: ${value} ${value === 1 ? 'change' : 'changes'}`
                : undefined
            }
            style={{
              height: bar.heightPercent == null ? '1px' : `${bar.heightPercent}%`,
              opacity: bar.opacity,
            }}
          />
        );
      })}
    </div>
  );
}
