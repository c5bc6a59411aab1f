// The report view with a stand-in shell: the summary strip, the file table, the map, the
// controls of the top bar and the export.
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import type { Report } from '../src/app/records';
import { FakeAppHost, type FakeApp } from './support/fakeApp';
import { makeFile, makeReport } from './support/reportFixture';
import { COLORS, reportAnswers, showReport, shownTexts, styleOf } from './support/reportPage';
import type { FakeWindow } from './support/stubShell';
import { keyboardRow as tableKeyboardRow } from './support/keys';
import { afterNextFrame, eventually } from './support/wait';

const host = new FakeAppHost();
beforeAll(() => host.start());
afterAll(() => host.stop());
afterEach(() => host.closePages());

const texts = (app: FakeApp, selector: string) => app.page.locator(selector).allTextContents();

describe('summary strip', () => {
  test('attention count, severity mix, test and knowledge figures and the facts line', async () => {
    const three = [
      makeFile('a.c', { severity: 'critical' }),
      makeFile('b.c', { severity: 'low' }),
      makeFile('c.c', { severity: 'low' }),
    ];
    const cases: {
      report: Report;
      attention: string;
      color: string;
      figures: string[];
      facts: string[];
    }[] = [
      {
        report: makeReport(three, { summary: { testedChanges: 20, measuredChanges: 200, knowledgeRiskFiles: 3 } }),
        attention: '1file needs attentionof 3',
        color: COLORS.critical,
        figures: ['10%changed with tests', '3knowledge risk'],
        facts: ['420 commits / 1y', '14% fixes (60)', '2 conflicts / 30 merges', '5 authors', '1.3s'],
      },
      {
        report: makeReport([], {
          analyzedCommits: 81966,
          firstCommit: 0,
          ignoreRules: 3,
          durationMs: 84198,
          summary: { trackedFiles: 4200, critical: 1000, high: 234, contributors: 2669, mergeCommits: 21215, conflictedMerges: 3034, bugfixCommits: 8056, bugfixRatio: 0.1326, testedChanges: 60, measuredChanges: 200 },
        }),
        attention: '1,234files need attentionof 4,200',
        color: COLORS.critical,
        figures: ['30%changed with tests'],
        facts: ['81,966 commits', '13% fixes (8,056)', '3,034 conflicts / 21,215 merges', '2,669 authors', '.quarnignore 384.2s'],
      },
      {
        report: makeReport([], { lastCommit: HISTORY_TWO_MONTHS, summary: { measuredChanges: 0, testedChanges: 0 } }),
        attention: '0files need attentionof 0',
        color: COLORS.fg,
        figures: [],
        facts: ['420 commits / 1y', '14% fixes (60)', '2 conflicts / 30 merges', '5 authors', '1.3s'],
      },
    ];
    const app = await host.open(reportAnswers());
    for (const { report, attention, color, figures, facts } of cases) {
      await showReport(app, report);
      expect(await app.page.locator('.summary-attention').textContent()).toBe(attention);
      expect(await styleOf(app, '.summary-attention-count', 'color')).toBe(color);
      expect(await texts(app, '.summary-figure')).toEqual(figures);
      expect(await texts(app, '.summary-fact')).toEqual(facts);
    }
    // The ignore figure's tooltip, on the last report with rules.
    await showReport(app, cases[1].report);
    expect(await app.page.getByTitle('3 patterns from .quarnignore').textContent()).toBe('.quarnignore 3');
  });

  test('the tested share colours at 0.1 and 0.3, and the severity bar with its legend', async () => {
    const app = await host.open(reportAnswers());
    const cases: [number, string, string][] = [
      [19, '10%', COLORS.critical],
      [20, '10%', COLORS.high],
      [59, '30%', COLORS.high],
      [60, '30%', COLORS.fg],
    ];
    for (const [tested, shown, color] of cases) {
      await showReport(app, makeReport([], { summary: { testedChanges: tested, measuredChanges: 200 } }));
      expect(await app.page.locator('.summary-figure-value').textContent()).toBe(shown);
      expect(await styleOf(app, '.summary-figure-value', 'color')).toBe(color);
    }
    expect(await app.page.locator('.summary-figure').getAttribute('title')).toBe(
      'Across the repository, 60 of 200 changes came in a commit that also touched a test',
    );

    await showReport(app, makeReport([], { summary: { critical: 1, high: 0, medium: 3, low: 4 } }));
    const bar = app.page.getByRole('img', { name: '1 critical, 0 high, 3 medium, 4 low' });
    const segments = await bar.locator('.summary-bar-segment').evaluateAll((all) =>
      all.map((e) => [e.getAttribute('title'), (e as HTMLElement).style.width]),
    );
    expect(segments).toEqual([
      ['1 critical', '12.5%'],
      ['3 medium', '37.5%'],
      ['4 low', '50%'],
    ]);
    expect(await texts(app, '.summary-legend-item')).toEqual(['1critical', '0high', '3medium', '4low']);
  });
});

const HISTORY_TWO_MONTHS = makeReport([]).firstCommit + 60 * 86400;

describe('file table and map', () => {
  test('rows in report order with their figures; a click selects, shared with the map', async () => {
    const files = [
      makeFile('src/core/engine.c', { riskScore: 44.5, severity: 'medium', trend: 'rising', bugfixes: 0, conflicts: 4 }),
      makeFile('README', { riskScore: 12.4, severity: 'low', changes: 3, authors: 1 }),
    ];
    const app = await host.open(reportAnswers());
    await showReport(app, makeReport(files));
    const rows = app.page.locator('.file-row');
    expect(await shownTexts(rows.nth(0).locator('td'))).toEqual([
      '1',
      'src/core/engine.c',
      '45Medium',
      '',
      '↑Rising',
      '10',
      '·',
      '4',
      '3',
    ]);
    expect(await shownTexts(rows.nth(1).locator('td'))).toEqual(['2', 'README', '12Low', '', '→Stable', '3', '2', '·', '1']);
    expect(await rows.nth(0).locator('.path-cell-dir').textContent()).toBe('src/core/');
    expect(await rows.nth(0).locator('.path-cell').getAttribute('title')).toBe('src/core/engine.c');
    expect(await styleOf(app, '.file-table-rising', 'color')).toBe(COLORS.fg);

    // The first file is selected when the report opens; a click moves the selection.
    expect(await rows.nth(0).getAttribute('aria-selected')).toBe('true');
    expect(await app.page.locator('.detail-path').textContent()).toBe('src/core/engine.c');
    await rows.nth(1).click();
    expect(await rows.nth(1).getAttribute('aria-selected')).toBe('true');
    expect(await rows.nth(0).getAttribute('aria-selected')).toBe('false');
    expect(await app.page.locator('.detail-path').textContent()).toBe('README');

    await app.page.getByRole('button', { name: 'Map' }).click();
    const tile = app.page.locator('.treemap-tile', { hasText: 'engine.c' });
    expect(await app.page.locator('.treemap-tile[aria-pressed="true"]').getAttribute('title')).toBe(
      'README — 12.4 Low, 3 changes',
    );
    expect(await tile.getAttribute('title')).toBe('src/core/engine.c — 44.5 Medium, 10 changes');
    expect(await tile.locator('.treemap-tile-score').textContent()).toBe('45');
    await tile.click();
    expect(await app.page.locator('.detail-path').textContent()).toBe('src/core/engine.c');
    await app.page.getByRole('button', { name: 'List' }).click();
    expect(await rows.nth(0).getAttribute('aria-selected')).toBe('true');
  });

  test('a long table draws the rows in view at their places, every file reachable by scrolling', async () => {
    const files = Array.from({ length: 2000 }, (_, i) =>
      makeFile(`src/dir${i % 7}/file${i}.c`, { riskScore: 99 - i / 40, severity: 'low' }),
    );
    const app = await host.open(reportAnswers());
    await showReport(app, makeReport(files));
    const scroller = app.page.locator('.file-table-scroll');
    // Read in one go inside the page: scrolling redraws the rows between separate reads.
    const rows = () =>
      app.page.evaluate(() =>
        [...document.querySelectorAll('.file-row')].map((row) => ({
          rank: Number(row.querySelector('.file-table-rank')!.textContent),
          path: row.querySelector('.path-cell')!.getAttribute('title'),
          top: row.getBoundingClientRect().top - row.closest('table')!.getBoundingClientRect().top,
          height: row.getBoundingClientRect().height,
        })),
      );
    const check = async () => {
      const drawn = await rows();
      expect(drawn.length).toBeGreaterThan(10);
      expect(drawn.length).toBeLessThan(100);
      for (const row of drawn) {
        expect(row.path).toBe(files[row.rank - 1].path);
        expect(row.top).toBe(30 + (row.rank - 1) * 27);
        expect(row.height).toBe(27);
      }
      return drawn;
    };
    expect(await scroller.evaluate((e) => e.scrollHeight)).toBe(30 + 2000 * 27);
    expect((await check())[0].rank).toBe(1);

    for (const at of [0.5, 1]) {
      await scroller.evaluate((e, share) => (e.scrollTop = share * (e.scrollHeight - e.clientHeight)), at);
      await eventually(rows, (drawn) => drawn.some((r) => r.rank === (at === 1 ? 2000 : 1000)), `rows at ${at}`);
      await check();
    }
    const box = (await scroller.boundingBox())!;
    const last = app.page.locator('.file-row', { hasText: 'file1999.c' });
    expect((await last.boundingBox())!.y + 27).toBeCloseTo(box.y + box.height, 0);
    await last.click();
    expect(await app.page.locator('.detail-path').textContent()).toBe('src/dir4/file1999.c');
    expect(await last.getAttribute('aria-selected')).toBe('true');
  });

  test('the table from the keyboard: Tab reaches it, the arrow keys move, Enter opens; the row is marked and in view', async () => {
    const files = Array.from({ length: 60 }, (_, i) => makeFile(`src/file${i}.c`, { riskScore: 90 - i, severity: 'low' }));
    const app = await host.open(reportAnswers());
    await showReport(app, makeReport(files));
    const { page } = app;
    const detail = () => page.locator('.detail-path').textContent();
    expect(await detail()).toBe('src/file0.c');
    const keyboardRow = () => tableKeyboardRow(page);

    await page.locator('.report-export').focus();
    await page.keyboard.press('Tab');
    expect(await keyboardRow()).toEqual({ rank: 1, mark: 'solid', inView: true, focused: true });
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    expect(await keyboardRow()).toMatchObject({ rank: 3, mark: 'solid', inView: true });
    expect(await detail()).toBe('src/file0.c');
    await page.keyboard.press('Enter');
    await eventually(detail, (path) => path === 'src/file2.c', 'Enter opens the row');
    expect(await page.locator('.file-row', { hasText: 'src/file2.c' }).getAttribute('aria-selected')).toBe('true');

    for (let i = 0; i < 5; i++) await page.keyboard.press('ArrowUp');
    expect(await keyboardRow()).toMatchObject({ rank: 1, inView: true });
    // Far below the first view: the table scrolls along and draws the row.
    for (let i = 0; i < 45; i++) await page.keyboard.press('ArrowDown');
    await eventually(keyboardRow, (row) => row?.rank === 46 && row.inView, 'row 46 in view');
    await page.keyboard.press('Enter');
    await eventually(detail, (path) => path === 'src/file45.c', 'Enter opens row 46');
    for (let i = 0; i < 30; i++) await page.keyboard.press('ArrowDown');
    await eventually(keyboardRow, (row) => row?.rank === 60 && row.inView, 'the last row');

    // A click moves the keyboard's row too.
    await page.locator('.file-row', { hasText: 'src/file50.c' }).click();
    await page.keyboard.press('ArrowDown');
    expect(await keyboardRow()).toMatchObject({ rank: 52, mark: 'solid' });
    await page.keyboard.press('Enter');
    await eventually(detail, (path) => path === 'src/file51.c', 'Enter after a click');
  });

  test('a report without files: only the header, no tiles but the footer, and no detail', async () => {
    const app = await host.open(reportAnswers());
    await showReport(app, makeReport([]));
    expect(await app.page.locator('.file-table thead th').count()).toBe(9);
    expect(await app.page.locator('.file-row').count()).toBe(0);
    expect(await app.page.locator('.report-aside').textContent()).toBe('Select a file to see the causes.');
    await app.page.getByRole('button', { name: 'Map' }).click();
    expect(await app.page.locator('.treemap-tile').count()).toBe(0);
    expect(await app.page.locator('.treemap-footer').textContent()).toBe('Area = changes · Colour = riskCriticalHighMediumLow');
  });

  test('tiles: at most 36, labels by their size, a hover card while the pointer is over one', async () => {
    const changes = [300, 200, 150, 120, 90, 70, 60, 50, 40, 34, 30, 26, 22, 18, 15, 14, 13, 12, 12, 11, 11, 10, 10, 9, 9, 8, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 500, 500];
    const files = changes.map((n, i) =>
      makeFile(`lib/part${i}/file${i}.c`, { changes: n, riskScore: 90 - i, bugfixes: i, conflicts: 1 }),
    );
    const app = await host.open(reportAnswers());
    await showReport(app, makeReport(files));
    await app.page.getByRole('button', { name: 'Map' }).click();
    const tiles = app.page.locator('.treemap-tile');
    await tiles.first().waitFor();
    expect(await tiles.count()).toBe(36);

    // Labels by each tile's rectangle, at a range of window sizes: the map follows each resize.
    const kinds = new Set<string>();
    const areas: number[] = [];
    const sizes = [600, 630, 660, 690, 720, 750, 780, 820].map((height) => ({ width: 1280, height }));
    for (const size of [...sizes, { width: 900, height: 600 }]) {
      await app.page.setViewportSize(size);
      const box = await app.page.locator('.treemap-canvas').boundingBox();
      const read = () =>
        tiles.evaluateAll((all) =>
          all.map((e) => {
            const style = (e as HTMLElement).style;
            return {
              title: e.getAttribute('title')!,
              right: parseFloat(style.left) + parseFloat(style.width) + 1,
              bottom: parseFloat(style.top) + parseFloat(style.height) + 1,
              width: parseFloat(style.width) + 2,
              height: parseFloat(style.height) + 2,
              name: e.querySelector('.treemap-tile-name')?.textContent ?? null,
              figures: e.querySelector('.treemap-tile-figures')?.textContent ?? null,
            };
          }),
        );
      // The tiles fill the measured box once the map has followed the resize.
      const shown = await eventually(
        read,
        (now) =>
          Math.abs(Math.max(...now.map((t) => t.right)) - box!.width) < 0.5 &&
          Math.abs(Math.max(...now.map((t) => t.bottom)) - box!.height) < 0.5,
        `tiles filling ${box!.width} × ${box!.height}`,
      );
      // The two files ranked below the first 36 are not drawn, however large.
      expect(shown.some((t) => t.title.startsWith('lib/part36/'))).toBe(false);
      areas.push(box!.width * box!.height);
      for (const tile of shown) {
        const index = Number(/part(\d+)/.exec(tile.title)![1]);
        const nameFits = tile.width >= 54 && tile.height >= 26;
        const figuresFit = nameFits && tile.height >= 46;
        // A name too long for its tile is cut, its start and extension kept (the names test
        // reads the cuts).
        const name = `file${index}.c`;
        if (!nameFits) expect(tile.name, tile.title).toBe(null);
        else if (tile.name !== name) expect(tile.name, tile.title).toMatch(/^fil[^…]*…[^…]*\.c$/);
        expect(tile.figures, tile.title).toBe(figuresFit ? `${90 - index} ${changes[index]}×` : null);
        kinds.add(figuresFit ? 'both' : nameFits ? 'name' : 'none');
      }
    }
    expect(areas[areas.length - 1]).toBeLessThan(areas[0]);
    // Across these sizes the fixture really has tiles of each kind.
    expect([...kinds].sort()).toEqual(['both', 'name', 'none']);

    const first = tiles.filter({ hasText: 'file0.c' });
    await first.hover();
    expect(await app.page.locator('.treemap-card').textContent()).toBe(
      'lib/part0/file0.c90.0 Medium · 300 changes · 0 fixes · 1 conflicts',
    );
    await app.page.locator('.treemap-footer').hover();
    expect(await app.page.locator('.treemap-card').count()).toBe(0);
  });

  test('a report that arrives after the window changed size has its map laid out for the new box in its first frame', async () => {
    const files = Array.from({ length: 12 }, (_, i) => makeFile(`src/f${i}.c`, { changes: 40 - 3 * i }));
    const app = await host.open(reportAnswers(), { width: 1280, height: 820 }, { realClock: true });
    await showReport(app, makeReport(files));
    await app.page.getByRole('button', { name: 'Map' }).click();
    await app.page.locator('.treemap-tile').first().waitFor();

    // The next analysis is held: the progress view takes the map's place while the window shrinks.
    await app.fake.answer('analyze_repo', 'hold');
    await app.page.getByRole('navigation').getByRole('button', { name: 'Open repository' }).click();
    await app.page.waitForFunction(() =>
      (window as unknown as FakeWindow).__fake.state.held.some((h) => h.name === 'analyze_repo'),
    );
    await app.page.setViewportSize({ width: 900, height: 600 });
    const first = await app.page.evaluate(
      (report) =>
        new Promise<{ tiles: number; right: number; bottom: number; width: number; height: number }>((done) => {
          (window as unknown as FakeWindow).__fake.release('analyze_repo', { value: report });
          // Frame callbacks see what their frame paints: the first one with the map in it.
          const frame = () => {
            const canvas = document.querySelector('.treemap-canvas');
            if (!canvas) return requestAnimationFrame(frame);
            const box = canvas.getBoundingClientRect();
            const tiles = [...document.querySelectorAll<HTMLElement>('.treemap-tile')];
            done({
              tiles: tiles.length,
              right: Math.max(...tiles.map((t) => parseFloat(t.style.left) + parseFloat(t.style.width) + 1)),
              bottom: Math.max(...tiles.map((t) => parseFloat(t.style.top) + parseFloat(t.style.height) + 1)),
              width: box.width,
              height: box.height,
            });
          };
          requestAnimationFrame(frame);
        }),
      makeReport(files.slice(0, 9)),
    );
    expect(first.tiles).toBe(9);
    expect(first.width).toBeLessThan(600);
    expect(Math.abs(first.right - first.width)).toBeLessThan(0.5);
    expect(Math.abs(first.bottom - first.height)).toBeLessThan(0.5);
  });

  test('a path with markup is text everywhere it shows', async () => {
    const path = 'src/<img src=x onerror=alert(1)>.c';
    const dialogs: string[] = [];
    const app = await host.open(
      reportAnswers({
        analyze_structure: {
          value: {
            path,
            commitsAnalyzed: 3,
            entitiesTracked: 1,
            groups: [{ label: path, entities: [{ name: '<b>x</b>', changes: 1, lines: 2 }], changes: 1, lines: 2, isolation: 1, suggestedFile: null }],
            independence: 1,
            verdict: 'keep',
            summary: '<script>alert(2)</script>',
            actions: [],
          },
        },
      }),
    );
    app.page.on('dialog', (dialog) => {
      dialogs.push(dialog.message());
      dialog.dismiss().catch(() => {});
    });
    const file = makeFile(path, {
      couplings: [{ path, together: 2, strength: 0.5 }],
      topAuthors: [{ author: '<img src=y onerror=alert(3)>', changes: 1, share: 1 }],
    });
    await showReport(app, makeReport([file], { repoPath: '/tmp/<img src=z onerror=alert(4)>' }));
    expect(await app.page.locator('.file-row .path-cell').textContent()).toBe(path);
    expect(await app.page.locator('.detail-path').textContent()).toBe(path);
    expect(await app.page.locator('.detail-shares-coupling .detail-share-name').textContent()).toBe(path);
    expect(await app.page.locator('.report-repo').textContent()).toBe('/tmp/<img src=z onerror=alert(4)>');
    await app.page.getByRole('button', { name: 'Analyse structure' }).click();
    await app.page.locator('.structure-result').waitFor();
    expect(await app.page.locator('.structure-group-label').textContent()).toBe(path);
    expect(await app.page.locator('.structure-summary').textContent()).toBe('<script>alert(2)</script>');

    await app.page.getByRole('button', { name: 'Map' }).click();
    const tile = app.page.locator('.treemap-tile');
    expect(await tile.locator('.treemap-tile-name').textContent()).toBe('<img src=x onerror=alert(1)>.c');
    await tile.hover();
    expect(await app.page.locator('.treemap-card-path').textContent()).toBe(path);

    expect(await app.page.locator('img, b, #root script').count()).toBe(0);
    // A script run by the markup would have opened its dialog before the page drew its next frame.
    await afterNextFrame(app.page);
    expect(dialogs).toEqual([]);
  });
});

describe('top bar', () => {
  const SAVED = 'Saved';
  const exportButton = (app: FakeApp) => app.page.locator('.report-export');

  test('Export shows "Saved" for 4000 ms from the save; the same path again does not extend it, a new path does', async () => {
    const report = makeReport([makeFile('a.c')]);
    const app = await host.open(
      reportAnswers({
        'dialog.save': [{ value: '/tmp/out/a.md' }, { value: '/tmp/out/a.md' }, { value: '/tmp/out/b.md' }, { value: '/tmp/out/c.md' }, { value: null }],
        save_markdown_report: { value: null },
      }),
    );
    await showReport(app, report);
    await app.pause();
    const exportOnce = async (saves: number) => {
      await exportButton(app).click();
      await eventually(() => app.fake.calls('save_markdown_report'), (c) => c.length === saves, `save ${saves}`);
    };

    // The button keeps its width, and its neighbours their places, while it reads "Saved".
    const places = () =>
      app.page.evaluate(() =>
        ['.report-export', '.report-segments', '.report-source-only'].map((selector) => {
          const box = document.querySelector(selector)!.getBoundingClientRect();
          return [box.left, box.width];
        }),
      );
    const before = await places();
    await exportOnce(1);
    expect(await exportButton(app).textContent()).toBe(SAVED);
    expect(await places()).toEqual(before);
    await app.advance(3000);
    await exportOnce(2);
    await app.advance(999);
    expect(await exportButton(app).textContent()).toBe(SAVED);
    await app.advance(1);
    await eventually(() => exportButton(app).textContent(), (t) => t === 'Export', 'mark gone at 4000 ms');

    await exportOnce(3);
    await app.advance(3000);
    await exportOnce(4);
    await app.advance(3999);
    expect(await exportButton(app).textContent()).toBe(SAVED);
    await app.advance(1);
    await eventually(() => exportButton(app).textContent(), (t) => t === 'Export', 'mark gone 4000 ms after the new path');

    // A cancelled dialog saves nothing and shows nothing.
    await exportButton(app).click();
    await eventually(() => app.fake.calls('dialog.save'), (c) => c.length === 5, 'fifth dialog');
    expect(await app.fake.calls('save_markdown_report')).toHaveLength(4);
    expect(await exportButton(app).textContent()).toBe('Export');

    const [dialog] = await app.fake.calls('dialog.save');
    expect(dialog.args).toEqual({
      title: 'Save report',
      defaultPath: 'demo-hotspots.md',
      filters: [{ name: 'Markdown', extensions: ['md'] }],
    });
    const saves = await app.fake.calls('save_markdown_report');
    expect(saves.map((s) => s.args.path)).toEqual(['/tmp/out/a.md', '/tmp/out/a.md', '/tmp/out/b.md', '/tmp/out/c.md']);
    expect(saves[0].args.report).toEqual(report);
  });

  test('a failed export shows the error panel; the report stays open behind it', async () => {
    const error = "Could not write '/nope/a.md': No such file or directory (os error 2)";
    const app = await host.open(
      reportAnswers({ 'dialog.save': { value: '/nope/a.md' }, save_markdown_report: { error } }),
    );
    await showReport(app, makeReport([makeFile('a.c')]));
    await exportButton(app).click();
    const panel = app.page.getByRole('alert');
    await panel.waitFor();
    expect(await panel.textContent()).toBe(`Analysis failed${error}`);
    await app.page.getByTitle('Overview').click();
    await app.page.getByRole('button', { name: 'Scans' }).click();
    await app.page.locator('.report-view').waitFor();
    expect(await app.page.locator('.file-row').count()).toBe(1);
  });

  test('"Source only" analyses again with the new value; "← Scans" closes the report and reloads the list', async () => {
    const app = await host.open(reportAnswers());
    await showReport(app, makeReport([makeFile('a.c')]));
    const box = app.page.getByRole('checkbox', { name: 'Source only' });
    expect(await box.isChecked()).toBe(true);
    await app.fake.answer('analyze_repo', { value: makeReport([makeFile('a.c'), makeFile('README.md', { kind: 'docs' })]) });
    await box.click();
    await eventually(() => app.fake.calls('analyze_repo'), (c) => c.length === 2, 'second analysis');
    await eventually(() => app.page.locator('.file-row').count(), (n) => n === 2, 'new report');
    expect(await box.isChecked()).toBe(false);
    expect((await app.fake.calls('analyze_repo'))[1].args).toEqual({ path: '/home/ada/src/demo', options: { codeOnly: false } });

    const lists = (await app.fake.calls('list_scans')).length;
    await app.page.getByRole('button', { name: '← Scans' }).click();
    await app.page.locator('.report-view').waitFor({ state: 'detached' });
    await eventually(() => app.fake.calls('list_scans'), (c) => c.length === lists + 1, 'list reloaded');
  });
});
