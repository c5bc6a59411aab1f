// The scans view against a stand-in channel with a fixed clock: filter, sort, the critical delta,
// Remove, Clear history and Re-scan, as a person uses them.
import { describe, expect, test } from 'vitest';
import type { ScanEntry } from '../src/app/records';
import { fakeShellSuite, type FakeConfig, type FakeShell } from './support/fakeShell';
import { scan } from './support/scans';

const NOW = 1_750_000_000;
const HOUR = 3600;

const suite = fakeShellSuite(NOW);

// Opens the interface and goes to the Scans tab.
async function openScans(scans: ScanEntry[], config: FakeConfig = {}): Promise<FakeShell> {
  const shell = await suite.open({ scans, ...config });
  await shell.page.getByRole('button', { name: 'Scans', exact: true }).click();
  return shell;
}

const cardNames = (shell: FakeShell) => shell.page.locator('.repo-card-name').allInnerTexts();
const card = (shell: FakeShell, name: string) => shell.page.getByRole('article', { name, exact: true });

describe('scans view', () => {
  const history = [
    scan({ repoPath: '/home/ada/Work/web', scannedAt: NOW - 1 * HOUR, counts: [2, 0, 0, 0] }),
    scan({ repoPath: '/srv/git/infra', scannedAt: NOW - 2 * HOUR, counts: [5, 0, 0, 0] }),
    scan({ repoPath: '/home/ada/work/mobile', scannedAt: NOW - 3 * HOUR, counts: [5, 0, 0, 0] }),
    scan({ repoPath: '/opt/Alpha', scannedAt: NOW - 4 * HOUR, counts: [0, 0, 0, 0] }),
  ];

  test('the filter keeps matching names and paths, and says so in curly quotes when none match', async () => {
    const shell = await openScans(history);
    try {
      const filter = shell.page.getByPlaceholder('Filter repositories…');
      await filter.waitFor();
      const cases: [string, string[]][] = [
        ['  WEB ', ['web']],
        ['work', ['web', 'mobile']],
        ['git/', ['infra']],
        ['', ['web', 'infra', 'mobile', 'Alpha']],
      ];
      for (const [text, shown] of cases) {
        await filter.fill(text);
        expect(await cardNames(shell), `filter ${JSON.stringify(text)}`).toEqual(shown);
      }
      await filter.fill('  no such  ');
      expect(await shell.page.locator('.repo-card').count()).toBe(0);
      expect(await shell.page.locator('.scans-no-match').textContent()).toBe('No repositories match “  no such  ”.');
    } finally {
      await shell.close();
    }
  });

  test('the sort switch orders the cards and marks its active segment', async () => {
    const shell = await openScans(history);
    try {
      const sortButton = (name: string) => shell.page.getByRole('button', { name, exact: true });
      await sortButton('Recent').waitFor();
      expect(await cardNames(shell)).toEqual(['web', 'infra', 'mobile', 'Alpha']);
      const cases: [string, string[]][] = [
        // Equal critical counts: the more recently scanned first.
        ['Critical', ['infra', 'mobile', 'web', 'Alpha']],
        ['Name', ['Alpha', 'infra', 'mobile', 'web']],
        ['Recent', ['web', 'infra', 'mobile', 'Alpha']],
      ];
      for (const [name, order] of cases) {
        await sortButton(name).click();
        expect(await cardNames(shell), name).toEqual(order);
        expect(await sortButton(name).getAttribute('aria-pressed')).toBe('true');
      }
    } finally {
      await shell.close();
    }
  });

  test('the delta arrows compare the two newest scans of a repository', async () => {
    const shell = await openScans([
      scan({ repoPath: '/up', scannedAt: NOW - 100, counts: [7, 0, 0, 0] }),
      scan({ repoPath: '/down', scannedAt: NOW - 200, counts: [1, 0, 0, 0], codeOnly: false }),
      scan({ repoPath: '/same', scannedAt: NOW - 300, counts: [4, 0, 0, 0] }),
      scan({ repoPath: '/first', scannedAt: NOW - 400, counts: [4, 0, 0, 0] }),
      scan({ repoPath: '/up', scannedAt: NOW - 500, counts: [4, 0, 0, 0] }),
      // codeOnly differs between the two scans of /down: they are compared all the same.
      scan({ repoPath: '/down', scannedAt: NOW - 600, counts: [3, 0, 0, 0], codeOnly: true }),
      scan({ repoPath: '/same', scannedAt: NOW - 700, counts: [4, 0, 0, 0] }),
      scan({ repoPath: '/up', scannedAt: NOW - 800, counts: [0, 0, 0, 0] }),
    ]);
    try {
      const deltas = shell.page.locator('.critical-delta');
      await deltas.first().waitFor();
      const shown = await deltas.evaluateAll((all) =>
        all.map((delta) => [delta.textContent, delta.getAttribute('title'), getComputedStyle(delta).color]),
      );
      expect(shown).toEqual([
        ['▲ 3', '+3 critical vs the previous scan', 'rgb(229, 72, 77)'],
        ['▼ 2', '-2 critical vs the previous scan', 'rgb(91, 157, 217)'],
        ['→ 0', 'No change in critical findings', 'rgb(107, 107, 107)'],
        ['first scan', null, 'rgb(107, 107, 107)'],
      ]);
      expect(await card(shell, 'down').locator('.repo-card-all-files').innerText()).toBe('all files');
      expect(await card(shell, 'up').locator('.repo-card-all-files').count()).toBe(0);
    } finally {
      await shell.close();
    }
  });

  test('a latest scan without hotspots shows its counts but neither delta nor score', async () => {
    const shell = await openScans([
      scan({ repoPath: '/quiet', scannedAt: NOW - 100, counts: [1, 2, 3, 4], top: null, analyzedCommits: 12345 }),
      scan({ repoPath: '/quiet', scannedAt: NOW - 200, counts: [0, 0, 0, 0] }),
    ]);
    try {
      const quiet = card(shell, 'quiet');
      await quiet.waitFor();
      expect(await quiet.locator('.repo-card-head .severity-count').allInnerTexts()).toEqual(['1', '2', '3', '4']);
      expect(await quiet.locator('.critical-delta').count()).toBe(0);
      expect(await quiet.locator('.repo-card-score').count()).toBe(0);
      expect(await quiet.locator('.repo-card-when').innerText()).toBe('12,345\n1m ago');
    } finally {
      await shell.close();
    }
  });

  test('Remove takes the newest scan away and the delta then compares the two left', async () => {
    const shell = await openScans([
      scan({ id: 'r3', repoPath: '/repo', scannedAt: NOW - 100, counts: [5, 0, 0, 0] }),
      scan({ id: 'o1', repoPath: '/other', scannedAt: NOW - 150 }),
      scan({ id: 'r2', repoPath: '/repo', scannedAt: NOW - 200, counts: [2, 0, 0, 0] }),
      scan({ id: 'r1', repoPath: '/repo', scannedAt: NOW - 300, counts: [4, 0, 0, 0] }),
    ]);
    const { page } = shell;
    try {
      const repo = card(shell, 'repo');
      await repo.waitFor();
      expect(await repo.locator('.critical-delta').innerText()).toBe('▲ 3');
      // The filter, the sort and the opened list survive the history changing underneath.
      await page.getByPlaceholder('Filter repositories…').fill('o');
      await page.getByRole('button', { name: 'Name', exact: true }).click();
      await repo.getByRole('button', { name: '3 scans' }).click();
      expect(await repo.locator('.repo-card-scan').count()).toBe(3);

      await repo.locator('.repo-card-foot').getByRole('button', { name: 'Remove' }).click();
      await repo.getByRole('button', { name: '2 scans' }).waitFor();
      expect((await shell.calls('delete_scan')).map((call) => call.args)).toEqual([{ id: 'r3' }]);
      expect(await repo.locator('.critical-delta').innerText()).toBe('▼ 2');
      expect(await repo.locator('.repo-card-head .severity-count').first().innerText()).toBe('2');
      expect(await page.getByPlaceholder('Filter repositories…').inputValue()).toBe('o');
      expect(await cardNames(shell)).toEqual(['other', 'repo']);
      expect(await repo.locator('.repo-card-scan').count()).toBe(2);

      // An older scan's own Remove leaves the newest in place; the card has one scan left.
      await repo.locator('.repo-card-scan').nth(1).getByRole('button', { name: 'Remove' }).click();
      await repo.getByText('1 scan', { exact: true }).waitFor();
      expect((await shell.calls('delete_scan')).map((call) => call.args.id)).toEqual(['r3', 'r1']);
      expect(await repo.locator('.critical-delta').innerText()).toBe('first scan');
      expect(await repo.locator('.repo-card-scan').count()).toBe(0);

      // Removing the only scan removes the card.
      await repo.getByRole('button', { name: 'Remove' }).click();
      await repo.waitFor({ state: 'detached' });
      expect(await cardNames(shell)).toEqual(['other']);
    } finally {
      await shell.close();
    }
  });

  test('a failing Remove shows nothing and the list is read again', async () => {
    const shell = await openScans([scan({ repoPath: '/kept' })], { fail: { delete_scan: 'Could not write scan index: disk full' } });
    try {
      const kept = card(shell, 'kept');
      await kept.getByRole('button', { name: 'Remove' }).click();
      await expect.poll(async () => (await shell.calls('list_scans')).length).toBe(2);
      expect(await kept.isVisible()).toBe(true);
      expect(await shell.page.getByRole('alert').count()).toBe(0);
    } finally {
      await shell.close();
    }
  });

  test('Clear history empties the list without asking; the empty view offers the first scan', async () => {
    const shell = await openScans(history);
    const { page } = shell;
    try {
      await page.getByRole('button', { name: 'Clear history' }).click();
      await page.locator('.empty-history').waitFor();
      expect((await shell.calls('clear_scans')).length).toBe(1);
      expect(await page.locator('.empty-history-text').innerText()).toBe(
        'No scans yet. Use Open repository below to run your first one — every scan is kept here, grouped by project.',
      );
    } finally {
      await shell.close();
    }
  });

  test('Re-scan and opening a scan run on the chosen entry; back on the list everything starts afresh', async () => {
    const entries = [
      scan({ id: 'n', repoPath: '/repo', scannedAt: NOW - 100, codeOnly: false }),
      scan({ id: 'o', repoPath: '/repo', scannedAt: NOW - 200 }),
      scan({ id: 'x', repoPath: '/else', scannedAt: NOW - 300 }),
    ];
    const shell = await openScans(entries, { hold: ['analyze_repo', 'load_scan'] });
    const { page } = shell;
    try {
      const repo = card(shell, 'repo');
      await page.getByPlaceholder('Filter repositories…').fill('repo');
      await page.getByRole('button', { name: 'Critical', exact: true }).click();
      await repo.getByRole('button', { name: '2 scans' }).click();
      await repo.locator('.repo-card-scan-open').nth(1).click();
      await page.locator('.progress-view').waitFor();
      expect((await shell.calls('load_scan')).map((call) => call.args)).toEqual([{ id: 'o' }]);
      await shell.fail('load_scan', 'This scan is no longer stored.');
      await page.getByRole('alert').waitFor();
      await page.getByTitle('Overview').click();
      await page.getByRole('button', { name: 'Scans', exact: true }).click();

      expect(await page.getByPlaceholder('Filter repositories…').inputValue()).toBe('');
      expect(await page.getByRole('button', { name: 'Recent', exact: true }).getAttribute('aria-pressed')).toBe('true');
      expect(await repo.locator('.repo-card-scans').count()).toBe(0);

      await repo.getByRole('button', { name: 'Re-scan' }).click();
      await page.locator('.progress-view').waitFor();
      expect((await shell.calls('analyze_repo')).map((call) => call.args)).toEqual([
        { path: '/repo', options: { codeOnly: false } },
      ]);
    } finally {
      await shell.close();
    }
  });
});
