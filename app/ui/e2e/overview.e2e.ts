// The overview against a stand-in channel with a fixed clock: the tiles, the risk mix, the
// repository bars and the recent scans, as a person sees them.
import { describe, expect, test } from 'vitest';
import { fakeShellSuite } from './support/fakeShell';
import { makeFile, makeReport } from './support/reportFixture';
import { scan } from './support/scans';
import { eventually } from './support/wait';

const NOW = 1_750_000_000;

// Asks recorded for the parts between the ends: each part's once, in order (parts 1, 2, ...).
function expectEachPartBetweenTheEnds(calls: { args: Record<string, unknown> }[]) {
  const asked = calls.map((call) => call.args.index as number);
  expect(asked.length).toBeGreaterThan(1);
  expect(asked).toEqual(Array.from({ length: asked.length }, (_, i) => i + 1));
}
const CIRCUMFERENCE = 2 * Math.PI * 46;

const suite = fakeShellSuite(NOW);

const open = (scans: ReturnType<typeof scan>[]) => suite.open({ scans });

describe('overview', () => {
  test('tiles, donut and bars count each repository once, by its newest scan', async () => {
    const shell = await open([
      scan({ repoPath: '/src/big', counts: [1234, 2345, 0, 40], trackedFiles: 12_345, scannedAt: NOW - 50 }),
      scan({ repoPath: '/src/small', counts: [0, 0, 0, 2], trackedFiles: 7, scannedAt: NOW - 29 * 86400 }),
      // An older scan of /src/big: its counts must not show anywhere.
      scan({ repoPath: '/src/big', counts: [9, 9, 9, 9], trackedFiles: 99_999, scannedAt: NOW - 30 * 86400 }),
    ]);
    const { page } = shell;
    try {
      const tiles = page.locator('.stat-tile');
      await tiles.first().waitFor();
      expect(await tiles.allInnerTexts()).toEqual([
        '2\nREPOSITORIES',
        '3\nSCANS',
        '1,234\nCRITICAL\n+2,345 high',
        '12,352\nFILES WATCHED',
      ]);

      // No medium files: no medium arc, and the others follow each other from twelve o'clock.
      const arcs = await page.locator('.donut-arc').evaluateAll((circles) =>
        circles.map((circle) => ({
          severity: circle.getAttribute('data-severity'),
          dash: circle.getAttribute('stroke-dasharray')!.split(' ').map(Number),
          offset: Number(circle.getAttribute('stroke-dashoffset')),
        })),
      );
      const total = 1234 + 2345 + 40 + 2;
      expect(arcs.map((arc) => arc.severity)).toEqual(['critical', 'high', 'low']);
      const share = [1234, 2345, 42].map((count) => (count / total) * CIRCUMFERENCE);
      arcs.forEach((arc, i) => {
        expect(arc.dash[0]).toBeCloseTo(share[i], 6);
        expect(arc.dash[0] + arc.dash[1]).toBeCloseTo(CIRCUMFERENCE, 6);
        expect(-arc.offset).toBeCloseTo(share.slice(0, i).reduce((a, b) => a + b, 0), 6);
      });
      expect(await page.locator('.risk-donut-middle').innerText()).toBe(`${total}\nFILES`);
      expect(await page.locator('.risk-legend-line').allInnerTexts()).toEqual([
        'Critical\n1234',
        'High\n2345',
        'Medium\n0',
        'Low\n42',
      ]);

      const bars = await page.locator('.repo-bar-row').evaluateAll((rows) =>
        rows.map((row) => {
          const track = row.querySelector('.repo-bar-track')!.getBoundingClientRect().width;
          const width = (selector: string) => row.querySelector(selector)!.getBoundingClientRect().width / track;
          return {
            name: row.querySelector('.repo-bar-name')!.textContent,
            counts: row.querySelector('.repo-bar-counts')!.textContent,
            critical: width('.repo-bar-critical'),
            high: width('.repo-bar-high'),
          };
        }),
      );
      expect(bars.map(({ name, counts }) => [name, counts])).toEqual([
        ['big', '1234/2345'],
        ['small', '0/0'],
      ]);
      expect(bars[0].critical).toBeCloseTo(1234 / 3579, 2);
      expect(bars[0].high).toBeCloseTo(2345 / 3579, 2);
      expect(bars[1].critical + bars[1].high).toBe(0);

      // Rows in list order; the relative times are those of the fixed clock.
      expect(await page.locator('.recent-time').allInnerTexts()).toEqual(['0m ago', '29d ago', '4w ago']);
      expect(await page.locator('.recent-row').first().locator('.severity-count').allInnerTexts()).toEqual([
        '1234',
        '2345',
        '0',
        '40',
      ]);
    } finally {
      await shell.close();
    }
  });

  test('with every count at 0 the donut draws no arc and the bars stay empty', async () => {
    const shell = await open([scan({ counts: [0, 0, 0, 0], trackedFiles: 0, top: null })]);
    const { page } = shell;
    try {
      await page.locator('.risk-donut').waitFor();
      expect(await page.locator('.donut-arc').count()).toBe(0);
      expect(await page.locator('.risk-donut-sum').innerText()).toBe('0');
      expect(await page.locator('.repo-bar-counts').innerText()).toBe('0/0');
      // A scan without hotspots has no score in its row.
      expect(await page.locator('.recent-score').count()).toBe(0);
    } finally {
      await shell.close();
    }
  });

  test('scores are whole numbers in their severity colour', async () => {
    const shell = await open([
      scan({ repoPath: '/a', top: ['critical', 72.5] }),
      scan({ repoPath: '/b', top: ['medium', 40.4] }),
    ]);
    const { page } = shell;
    try {
      const scores = page.locator('.recent-score');
      await scores.first().waitFor();
      expect(await scores.allInnerTexts()).toEqual(['73', '40']);
      expect(await scores.evaluateAll((all) => all.map((score) => getComputedStyle(score).color))).toEqual([
        'rgb(229, 72, 77)',
        'rgb(91, 157, 217)',
      ]);
    } finally {
      await shell.close();
    }
  });

  test.each([
    [5, false],
    [6, true],
  ])('with %d scans "View all →" is shown: %s, and the list holds 5', async (count, shown) => {
    const scans = Array.from({ length: count }, (_, i) => scan({ repoPath: `/r${i}`, scannedAt: NOW - i * 60 }));
    const shell = await open(scans);
    const { page } = shell;
    try {
      await page.locator('.recent-row').first().waitFor();
      expect(await page.locator('.recent-row').count()).toBe(5);
      const viewAll = page.getByRole('button', { name: 'View all →' });
      expect(await viewAll.count()).toBe(shown ? 1 : 0);
      if (shown) {
        await viewAll.click();
        await page.locator('.repo-card').first().waitFor();
        expect(await page.getByRole('button', { name: 'Scans', exact: true }).getAttribute('aria-current')).toBe('page');
      }
    } finally {
      await shell.close();
    }
  });

  test('more than six repositories: the six with the most critical + high are listed', async () => {
    const sums = [4, 9, 1, 7, 0, 3, 5];
    const shell = await open(sums.map((sum, i) => scan({ repoPath: `/r${i}`, counts: [sum, 0, 0, 0] })));
    const { page } = shell;
    try {
      await page.locator('.repo-bar-row').first().waitFor();
      expect(await page.locator('.repo-bar-name').allInnerTexts()).toEqual(['r1', 'r3', 'r6', 'r0', 'r5', 'r2']);
    } finally {
      await shell.close();
    }
  });

  test('a long stored scan shows its first files at once with a row for every file; the rest follows', async () => {
    const files = Array.from({ length: 300 }, (_, i) =>
      makeFile(`src/dir${i % 5}/file${i}.c`, { riskScore: 90 - i / 10, severity: 'high' }),
    );
    const report = makeReport(files, { durationMs: 61_043 });
    const shell = await suite.open({
      scans: [scan({ id: '42', codeOnly: false })],
      hold: ['load_scan'],
      partChars: 40_000,
    });
    const { page } = shell;
    const paths = () =>
      page.evaluate(() => [...document.querySelectorAll('.file-row .path-cell')].map((cell) => cell.getAttribute('title')));
    const scrollHeight = () => page.locator('.file-table-scroll').evaluate((e) => e.scrollHeight);
    const exportButton = page.locator('.report-export');
    try {
      // Whether the first file's pane is in the page the moment the first rows are: drawn with them.
      // (The hidden warm-up's report is not the one looked at.)
      await page.evaluate(() => {
        const shown = (selector: string) =>
          [...document.querySelectorAll(selector)].some((element) => !element.closest('.report-warmup'));
        const observer = new MutationObserver(() => {
          if (!shown('.file-row')) return;
          observer.disconnect();
          document.body.dataset.paneWithRows = String(shown('.detail-path'));
        });
        observer.observe(document.body, { childList: true, subtree: true });
      });
      await page.locator('.recent-row').click();
      await shell.answer('load_scan', report);
      // Only the first and last part are in: the rows in view, the table sized for every file,
      // the summary, the scan's own setting, and the first file's pane, in the same frame.
      await page.locator('.file-row').first().waitFor();
      expect(await page.locator('body').getAttribute('data-pane-with-rows')).toBe('true');
      expect((await paths()).slice(0, 3)).toEqual(files.slice(0, 3).map((file) => file.path));
      expect(await scrollHeight()).toBe(30 + 300 * 27);
      expect(await page.locator('.file-table-scroll').getAttribute('aria-rowcount')).toBe('301');
      expect(await page.locator('.summary-fact-end').textContent()).toBe('61.0s');
      expect(await page.locator('.report-source-only input').isChecked()).toBe(false);
      await page.locator('.detail-path').waitFor();
      expect(await page.locator('.detail-path').textContent()).toBe(files[0].path);
      // What needs the whole report waits for it, and says so; a row picked now stays picked.
      expect(await page.locator('.report-source-only input').isDisabled()).toBe(true);
      expect(await exportButton.isDisabled()).toBe(true);
      await page.locator('.file-row', { hasText: 'file2.c' }).click();
      expect(await page.locator('.detail-path').textContent()).toBe(files[2].path);
      // The rest of the files are not in yet: their rows stand empty.
      await page.locator('.file-table-scroll').evaluate((e) => (e.scrollTop = e.scrollHeight));
      await page.locator('.file-row', { hasText: 'file3.c' }).waitFor({ state: 'detached' });
      expect(await page.locator('.file-row', { hasText: 'file299.c' }).count()).toBe(0);

      // How the controls that waited look the moment they work again.
      const lookWhenUsable = page.evaluate(
        () =>
          new Promise<string[]>((resolve) => {
            const waiting = [...document.querySelectorAll<HTMLButtonElement>('.report-export, .bottom-nav .open-repo')];
            const observer = new MutationObserver(() => {
              if (waiting.some((button) => button.disabled)) return;
              observer.disconnect();
              resolve(waiting.map((button) => getComputedStyle(button).opacity));
            });
            for (const button of waiting) observer.observe(button, { attributeFilter: ['disabled'] });
          }),
      );
      await shell.releaseParts();
      await page.locator('.file-row', { hasText: 'file299.c' }).waitFor();
      // Drawn usable at once, not easing out of their dimmed look.
      expect(await lookWhenUsable).toEqual(['1', '1']);
      expect(await scrollHeight()).toBe(30 + 300 * 27);
      expect(await exportButton.isDisabled()).toBe(false);
      expect(await page.locator('.report-source-only input').isDisabled()).toBe(false);
      expect(await page.locator('.detail-path').textContent()).toBe(files[2].path);
      // A file of a later part has its details too: its pane shows its reasons.
      await page.locator('.file-row', { hasText: 'file299.c' }).click();
      expect(await page.locator('.detail-path').textContent()).toBe(files[299].path);
      await page.locator('.report-aside', { hasText: 'Changed often.' }).waitFor();
      expect(await shell.calls('load_scan')).toHaveLength(1);
      // Each part's details were asked for once, after its heads.
      expectEachPartBetweenTheEnds(await shell.calls('answerPart.details'));
    } finally {
      await shell.close();
    }
  });

  test('"← Scans" from a first look leaves the scan for good', async () => {
    const files = Array.from({ length: 300 }, (_, i) => makeFile(`src/file${i}.c`));
    const shell = await suite.open({ scans: [scan({ id: '42' })], hold: ['load_scan'], partChars: 40_000 });
    const { page } = shell;
    try {
      await page.locator('.recent-row').click();
      await shell.answer('load_scan', makeReport(files));
      await page.locator('.file-row').first().waitFor();
      // A row picked in the first look stays picked.
      await page.locator('.file-row', { hasText: 'file4.c' }).click();
      expect(await page.locator('.detail-path').textContent()).toBe('src/file4.c');
      await page.locator('.report-back').click();
      await page.locator('.scans-tools').waitFor();
      // The rest of the answer arrives and is not shown; the scan list is back and usable.
      await shell.releaseParts();
      await page.getByRole('button', { name: 'Overview', exact: true }).click();
      await page.getByRole('button', { name: 'Scans', exact: true }).click();
      await page.locator('.scans-tools').waitFor();
      expect(await page.locator('.report-view').count()).toBe(0);
      expect(await page.getByRole('button', { name: 'Open repository' }).first().isDisabled()).toBe(false);
      // The details the shell holds for the parts between the ends are asked for all the same,
      // each once, so that it forgets the answer.
      expectEachPartBetweenTheEnds(
        await eventually(() => shell.calls('answerPart.details'), (calls) => calls.length > 0, 'the details of the report left'),
      );
    } finally {
      await shell.close();
    }
  });

  test('a recent row opens its scan; the empty history offers the first scan', async () => {
    const shell = await suite.open({ scans: [scan({ id: '42' })], hold: ['load_scan'] });
    try {
      await shell.page.locator('.recent-row').click();
      await shell.page.locator('.progress-view').waitFor();
      expect((await shell.calls('load_scan')).map((call) => call.args)).toEqual([{ id: '42' }]);
    } finally {
      await shell.close();
    }

    const empty = await open([]);
    try {
      await empty.page.getByText('Find the files that slow your project down.').waitFor();
      expect(await empty.page.locator('.empty-history-text').innerText()).toBe(
        'Open a repository to run your first scan. Every scan lands here with its stats and hotspots.',
      );
      expect(await empty.page.locator('.empty-history-open').innerText()).toBe('Open repository');
    } finally {
      await empty.close();
    }
  });
});
