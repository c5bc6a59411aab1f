// The numbers behind the file's small charts: activity bars and the pressure line.
import { round } from './format';

export interface Bar {
  // Height as a share of the box in percent; null for an empty bucket, drawn 1 px high.
  heightPercent: number | null;
  opacity: number;
}

// One bar per activity bucket, scaled to the busiest bucket (at least 1), never lower than a
// tenth of the box unless empty.
export function activityBars(values: readonly number[]): Bar[] {
  const top = Math.max(1, ...values);
  return values.map((value) =>
    value === 0
      ? { heightPercent: null, opacity: 0.3 }
      : { heightPercent: Math.max(10, (value / top) * 100), opacity: 0.5 + (0.5 * value) / top },
  );
}

// The drawing space of the pressure chart: 100 wide, 40 high, 0 at the bottom.
export const PRESSURE_WIDTH = 100;
export const PRESSURE_HEIGHT = 40;

export interface PressureLine {
  // "x,y" pairs with two decimals, one per value.
  points: string[];
  // Index of the first value above 0, where the change is counted from.
  firstIndex: number;
  delta: number;
  worse: boolean;
  eased: boolean;
}

// The line of a file's pressure values (0 to 100 per bucket) and its first-to-last change;
// null when there is nothing to draw: fewer than two values, or only zeros.
export function pressureLine(values: readonly number[]): PressureLine | null {
  const n = values.length;
  if (n < 2 || values.every((value) => value === 0)) return null;
  const points = values.map((value, i) => {
    const x = (i / (n - 1)) * PRESSURE_WIDTH;
    const y = PRESSURE_HEIGHT - (value / 100) * PRESSURE_HEIGHT;
    return `${x.toFixed(2)},${y.toFixed(2)}`;
  });
  const found = values.findIndex((value) => value > 0);
  const firstIndex = found < 0 ? 0 : found;
  const delta = round(values[n - 1] - values[firstIndex]);
  return { points, firstIndex, delta, worse: delta > 2, eased: delta < -2 };
}

// The years a report's history spans, at least 1; 0 when either end is unknown.
export function historyYears(firstCommit: number, lastCommit: number): number {
  if (!firstCommit || !lastCommit) return 0;
  return Math.max(1, round((lastCommit - firstCommit) / (86400 * 365)));
}
