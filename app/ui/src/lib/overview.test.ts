import { describe, expect, test } from 'vitest';
import { scan } from '../../e2e/support/scans';
import { deriveOverview, repoBars } from './overview';

describe('deriveOverview', () => {
  test('only the newest scan of each repository counts', () => {
    const overview = deriveOverview([
      scan({ repoPath: '/a', counts: [5, 6, 7, 8], trackedFiles: 40 }),
      scan({ repoPath: '/b', counts: [1, 0, 2, 0], trackedFiles: 2 }),
      // Older scans of /a: none of their counts may enter the totals.
      scan({ repoPath: '/a', counts: [90, 90, 90, 90], trackedFiles: 9000 }),
      scan({ repoPath: '/a', counts: [70, 70, 70, 70], trackedFiles: 7000 }),
    ]);
    expect(overview).toMatchObject({ repos: 2, critical: 6, high: 6, medium: 9, low: 8, files: 42 });
    expect(overview.perRepo.map((row) => [row.repoPath, row.critical, row.high])).toEqual([
      ['/a', 5, 6],
      ['/b', 1, 0],
    ]);
  });

  test('rows go by critical + high, equal sums in history order, same names kept apart', () => {
    const overview = deriveOverview([
      scan({ repoPath: '/x/app', counts: [0, 2, 0, 0] }),
      scan({ repoPath: '/y/app', counts: [1, 1, 0, 0] }),
      scan({ repoPath: '/lib', counts: [3, 0, 0, 0] }),
      scan({ repoPath: '/z/app', counts: [2, 0, 0, 0] }),
    ]);
    expect(overview.perRepo.map((row) => [row.name, row.repoPath])).toEqual([
      ['lib', '/lib'],
      ['app', '/x/app'],
      ['app', '/y/app'],
      ['app', '/z/app'],
    ]);
  });

  test('seven repositories give six rows: the one with the least critical + high is left out', () => {
    const sums = [4, 9, 1, 7, 0, 3, 5];
    const overview = deriveOverview(sums.map((sum, i) => scan({ repoPath: `/r${i}`, counts: [sum, 0, 0, 0] })));
    const { rows, scale } = repoBars(overview);
    expect(overview.perRepo).toHaveLength(7);
    expect(rows.map((row) => row.repoPath)).toEqual(['/r1', '/r3', '/r6', '/r0', '/r5', '/r2']);
    expect(scale).toBe(9);
  });

  test('an empty history or all-zero counts give zeros and a bar scale of 1', () => {
    expect(deriveOverview([])).toEqual({ repos: 0, perRepo: [], critical: 0, high: 0, medium: 0, low: 0, files: 0 });
    const zero = deriveOverview([scan({ counts: [0, 0, 0, 0] })]);
    expect(repoBars(zero).scale).toBe(1);
  });
});
