import { describe, expect, test } from 'vitest';
import { activityBars, historyYears, pressureLine } from './charts';

describe('activity bars', () => {
  test('heights against the busiest bucket, never under a tenth; empty buckets 1 px', () => {
    expect(activityBars([0, 3, 6])).toEqual([
      { heightPercent: null, opacity: 0.3 },
      { heightPercent: 50, opacity: 0.75 },
      { heightPercent: 100, opacity: 1 },
    ]);
    expect(activityBars([0, 1])[1]).toEqual({ heightPercent: 100, opacity: 1 });
    expect(activityBars([1, 20])[0].heightPercent).toBe(10);
    expect(activityBars([1, 40])[0].heightPercent).toBe(10);
    expect(activityBars([0, 0])).toEqual([
      { heightPercent: null, opacity: 0.3 },
      { heightPercent: null, opacity: 0.3 },
    ]);
  });
});

describe('pressure line', () => {
  test('change from the first busy bucket to the last', () => {
    const cases: [number[], number, number, boolean, boolean][] = [
      [[0, 0, 30, 40, 31], 2, 1, false, false],
      [[50, 47.5], 0, -2, false, false],
      [[50, 47.4], 0, -3, false, true],
      [[10, 12.5], 0, 3, true, false],
      [[10, 12.4], 0, 2, false, false],
    ];
    for (const [values, firstIndex, delta, worse, eased] of cases) {
      expect(pressureLine(values), JSON.stringify(values)).toMatchObject({ firstIndex, delta, worse, eased });
    }
  });

  test('points spread over 100 × 40 with two decimals, 0 at the bottom', () => {
    expect(pressureLine([0, 50, 100])!.points).toEqual(['0.00,40.00', '50.00,20.00', '100.00,0.00']);
    expect(pressureLine([12.345, 0, 0, 1])!.points).toEqual(['0.00,35.06', '33.33,40.00', '66.67,40.00', '100.00,39.60']);
  });

  test('nothing to draw for fewer than two values or only zeros', () => {
    expect(pressureLine([])).toBeNull();
    expect(pressureLine([40])).toBeNull();
    expect(pressureLine([0, 0, 0])).toBeNull();
  });
});

test('history years: at least one, none when an end is unknown', () => {
  const year = 86400 * 365;
  expect(historyYears(1, 1 + 60 * 86400)).toBe(1);
  expect(historyYears(1000, 1000 + 2.5 * year)).toBe(3);
  expect(historyYears(1000, 1000 + 2.49 * year)).toBe(2);
  expect(historyYears(0, 1000)).toBe(0);
  expect(historyYears(1000, 0)).toBe(0);
});
