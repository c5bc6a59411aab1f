import { describe, expect, test } from 'vitest';
import { scan } from '../../e2e/support/scans';
import { filterGroups, groupScans, repoGroups, sortGroups } from './scanGroups';

const paths = (groups: { repoPath: string }[]) => groups.map((group) => group.repoPath);

describe('groupScans', () => {
  test('groups open in first-occurrence order and hold their scans newest first', () => {
    const groups = groupScans([
      scan({ id: 'b1', repoPath: '/b', scannedAt: 500, counts: [4, 0, 0, 0] }),
      scan({ id: 'a1', repoPath: '/a', scannedAt: 400 }),
      // Listed after b1 but made later: it becomes the latest of /b.
      scan({ id: 'b2', repoPath: '/b', scannedAt: 600, counts: [1, 0, 0, 0] }),
      scan({ id: 'b3', repoPath: '/b', scannedAt: 100, counts: [9, 0, 0, 0] }),
    ]);
    expect(paths(groups)).toEqual(['/b', '/a']);
    expect(groups[0].scans.map((entry) => entry.id)).toEqual(['b2', 'b1', 'b3']);
    expect(groups[0].latest.id).toBe('b2');
    expect(groups[0].delta).toBe(1 - 4);
    expect(groups[1].delta).toBeNull();
  });

  test('scans made at the same time keep list order, and the delta ignores codeOnly', () => {
    const [group] = groupScans([
      scan({ id: 'first', scannedAt: 700, codeOnly: false, counts: [2, 0, 0, 0] }),
      scan({ id: 'second', scannedAt: 700, codeOnly: true, counts: [7, 0, 0, 0] }),
    ]);
    expect(group.scans.map((entry) => entry.id)).toEqual(['first', 'second']);
    expect(group.delta).toBe(-5);
  });

  test('the name comes from the latest scan', () => {
    const [group] = groupScans([
      scan({ repoPath: '/p', repoName: 'old', scannedAt: 1 }),
      scan({ repoPath: '/p', repoName: 'new', scannedAt: 2 }),
    ]);
    expect(group.repoName).toBe('new');
  });
});

describe('filterGroups', () => {
  const groups = groupScans([
    scan({ repoPath: '/home/ada/Work/Web' }),
    scan({ repoPath: '/srv/git/infra' }),
    scan({ repoPath: '/home/ada/work/mobile', repoName: 'Phone' }),
  ]);

  test.each([
    ['', ['/home/ada/Work/Web', '/srv/git/infra', '/home/ada/work/mobile']],
    ['   ', ['/home/ada/Work/Web', '/srv/git/infra', '/home/ada/work/mobile']],
    ['  WEB  ', ['/home/ada/Work/Web']],
    ['phone', ['/home/ada/work/mobile']],
    // A parent folder's name matches through the path.
    ['work', ['/home/ada/Work/Web', '/home/ada/work/mobile']],
    ['nothing', []],
  ])('%j keeps %j', (text, kept) => {
    expect(paths(filterGroups(groups, text))).toEqual(kept);
  });
});

describe('sortGroups', () => {
  const groups = groupScans([
    scan({ repoPath: '/one/zeta', scannedAt: 100, counts: [3, 0, 0, 0] }),
    scan({ repoPath: '/one/alpha', scannedAt: 300, counts: [1, 0, 0, 0] }),
    scan({ repoPath: '/two/zeta', scannedAt: 200, counts: [3, 0, 0, 0] }),
    scan({ repoPath: '/beta', scannedAt: 50, counts: [0, 0, 0, 0] }),
  ]);

  test.each([
    ['recent', ['/one/alpha', '/two/zeta', '/one/zeta', '/beta']],
    // Equal critical counts: the more recently scanned first.
    ['critical', ['/two/zeta', '/one/zeta', '/one/alpha', '/beta']],
    // Equal names keep their grouping order.
    ['name', ['/one/alpha', '/beta', '/one/zeta', '/two/zeta']],
  ] as const)('by %s', (sort, order) => {
    expect(paths(sortGroups(groups, sort))).toEqual(order);
  });

  test('names compare by locale, not by code unit', () => {
    const named = groupScans(['Zed', 'apple', 'Äpfel', 'banana'].map((name) => scan({ repoPath: `/${name}`, repoName: name })));
    expect(sortGroups(named, 'name').map((group) => group.repoName)).toEqual(['Äpfel', 'apple', 'banana', 'Zed']);
  });

  test('the sort works on the filtered groups', () => {
    expect(paths(repoGroups(groups.flatMap((group) => group.scans), 'zeta', 'critical'))).toEqual(['/two/zeta', '/one/zeta']);
  });
});
