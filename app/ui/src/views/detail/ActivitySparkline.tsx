// A file's changes per time bucket as bars; with tooltips naming each bucket's period.
import type { Severity } from '../../app/records';
import { activityBars } from '../../lib/charts';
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

export function ActivitySparkline(props: ActivitySparklineProps) {
  const { values, bucketStarts, height = 18, interactive = false } = props;
  const color = severityColors[props.severity];
  const bars = activityBars(values);
  return (
    <div
      class="sparkline"
      role="img"
      aria-label={`Activity: ${values.join(', ')} changes per period`}
      style={{ height: `${height}px`, color }}
    >
      {bars.map((bar, i) => {
        const start = interactive ? bucketStarts?.[i] : undefined;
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
