import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { changeDate, periodLabel, startYear } from './dates';
import { fixed, percent, round } from './format';

describe('figures', () => {
  test('round: nearest integer, an exact half going up', () => {
    const cases: [number, number][] = [
      [44.5, 45],
      [2.5, 3],
      [-2.5, -2],
      [-2.6, -3],
      [-0.4, 0],
      [62.5, 63],
      [0.4, 0],
    ];
    for (const [value, expected] of cases) expect(round(value), String(value)).toBe(expected);
    expect(Object.is(round(-0.4), 0)).toBe(true);
  });

  test('fixed: an exact half goes away from zero, judged on the stored value', () => {
    const cases: [number, 0 | 1, string][] = [
      [44.5, 0, '45'],
      [-44.5, 0, '-45'],
      [44.49, 0, '44'],
      [0.25, 1, '0.3'],
      [-0.25, 1, '-0.3'],
      // 2.45 is stored a little above the half, 0.35 a little below.
      [2.45, 1, '2.5'],
      [0.35, 1, '0.3'],
      [76.4, 1, '76.4'],
      [100, 1, '100.0'],
      [0, 0, '0'],
      [-0.04, 1, '0.0'],
      [2.5, 1, '2.5'],
    ];
    for (const [value, decimals, text] of cases) expect(fixed(value, decimals), `${value}/${decimals}`).toBe(text);
  });

  test('percentages', () => {
    expect([0, 0.004, 0.005, 0.625, 0.285, 1].map(percent)).toEqual(['0%', '0%', '1%', '63%', '28%', '100%']);
  });
});

describe('dates in the local time zone', () => {
  const zone = process.env.TZ;
  beforeAll(() => {
    process.env.TZ = 'America/New_York';
  });
  afterAll(() => {
    process.env.TZ = zone;
  });

  // 2024-01-01 00:00 in New York (05:00 UTC).
  const newYear = 1704085200;

  test('periodLabel: month and year above 300 days, else with the day and a two-digit year', () => {
    expect(periodLabel(newYear, 300)).toBe('Jan 1, 24 – Oct 27, 24');
    expect(periodLabel(newYear, 301)).toBe('Jan 2024 – Oct 2024');
    expect(periodLabel(newYear, 30.5)).toBe('Jan 1, 24 – Jan 31, 24');
    expect(periodLabel(newYear, 0)).toBe('Jan 1, 24 – Jan 1, 24');
  });

  test('changeDate and the year of a bucket use local dates; nothing known gives a dash or nothing', () => {
    // 04:00 UTC on 1 January is still New Year's Eve in New York.
    expect(changeDate(newYear - 3600)).toBe('Dec 31, 2023');
    expect(changeDate(newYear)).toBe('Jan 1, 2024');
    expect(startYear(newYear - 3600)).toBe('2023');
    expect([changeDate(0), changeDate(null), changeDate(undefined)]).toEqual(['–', '–', '–']);
    expect([startYear(0), startYear(undefined)]).toEqual(['', '']);
  });

  test.each(['America/New_York', 'Asia/Kathmandu', 'Pacific/Chatham', 'UTC'])(
    'in %s every date reads as the "en-US" formatter writes it',
    (zone) => {
      process.env.TZ = zone;
      // The reference formatters are built once, for the zone named: toLocaleDateString would
      // build one per call, over a thousand here, which is seconds on a busy machine.
      const formatters = new Map<Intl.DateTimeFormatOptions, Intl.DateTimeFormat>();
      const form = (seconds: number, options: Intl.DateTimeFormatOptions) => {
        let formatter = formatters.get(options);
        if (!formatter) {
          formatter = new Intl.DateTimeFormat('en-US', { ...options, timeZone: zone });
          formatters.set(options, formatter);
        }
        const date = new Date(seconds * 1000);
        // Past the last date there is, toLocaleDateString writes this where format() throws.
        return Number.isNaN(date.getTime()) ? 'Invalid Date' : formatter.format(date);
      };
      const long: Intl.DateTimeFormatOptions = { month: 'short', day: 'numeric', year: 'numeric' };
      const short: Intl.DateTimeFormatOptions = { month: 'short', day: 'numeric', year: '2-digit' };
      const wide: Intl.DateTimeFormatOptions = { month: 'short', year: 'numeric' };
      const times = [-30610224000, -1, 1, 946684799, 978307200, 1704085200, 253402300799, 253402300800, 8.64e12];
      for (let i = 1; i <= 200; i++) times.push(Math.floor((i * 2654435761) % 4102444800));
      for (const t of times) {
        expect(changeDate(t), `${t}`).toBe(form(t, long));
        expect(periodLabel(t, 30), `${t}`).toBe(`${form(t, short)} – ${form(t + 30 * 86400, short)}`);
        expect(periodLabel(t, 365), `${t}`).toBe(`${form(t, wide)} – ${form(t + 365 * 86400, wide)}`);
      }
      process.env.TZ = 'America/New_York';
    },
  );
});
