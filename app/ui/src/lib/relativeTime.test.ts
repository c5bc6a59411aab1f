import { describe, expect, test } from 'vitest';
import { relativeTime } from './relativeTime';

const NOW = 1_750_000_000.25;
const DAY = 86400;

describe('relativeTime', () => {
  test.each([
    ['in the future', -120, 'just now'],
    ['at once', 0, 'just now'],
    ['44 s', 44, 'just now'],
    ['44.9 s', 44.9, 'just now'],
    ['45 s', 45, '0m ago'],
    ['50 s', 50, '0m ago'],
    ['59 min 59 s', 3599, '59m ago'],
    ['one hour', 3600, '1h ago'],
    ['just under a day', DAY - 0.5, '23h ago'],
    ['one day', DAY, '1d ago'],
    ['29 days', 29 * DAY, '29d ago'],
    ['just under 30 days', 30 * DAY - 1, '29d ago'],
    ['30 days', 30 * DAY, '4w ago'],
    ['a year', 365 * DAY, '52w ago'],
  ])('%s ago reads %s', (_, elapsed, text) => {
    expect(relativeTime(NOW - elapsed, NOW)).toBe(text);
  });

  test('counts from the current time with its fraction', () => {
    const now = Date.now() / 1000;
    expect(relativeTime(now - 90)).toBe('1m ago');
  });
});
