import { expect, test } from 'vitest';
import { groupedCount, wholeScore } from './numbers';

test.each([
  [0, '0'],
  [999, '999'],
  [12345, '12,345'],
  [1234567, '1,234,567'],
])('groupedCount(%d) is %s', (count, text) => {
  expect(groupedCount(count)).toBe(text);
});

test.each([
  [0, '0'],
  [72.4, '72'],
  [72.5, '73'],
  [0.5, '1'],
  [99.95, '100'],
  [100, '100'],
])('wholeScore(%d) is %s', (score, text) => {
  expect(wholeScore(score)).toBe(text);
});
