// Names as a person can trust them. In the narrow table a cut folder leaves "…/", a name is cut
// in its middle so its end and extension stay, and the whole path is the tooltip and what
// assistive technology reads, in one piece; the abbreviated column headers say what they stand
// for. On the map a cut name keeps its start and extension, no name or figure is cut by its tile's
// edge, and a tile's accessible name begins with what it shows (axe-core's rules judge the map).
// A scan row's counts, told apart by colour on the screen, are named by their severities, and
// its score and commits say what they are. Characters that draw nothing or turn the text around
// (a right-to-left override, line breaks, tabs, zero-width marks) show as muted markers wherever
// a path, branch, author or function name appears, while the report itself stays as it came.
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import { windowFindings } from './support/accessibility';
import { FakeAppHost, START_TIME, type FakeApp } from './support/fakeApp';
import { gitMapFiles } from './support/gitMap';
import { makeFile, makeReport } from './support/reportFixture';
import { reportAnswers, showReport } from './support/reportPage';
import { scan } from './support/scans';
import { eventually } from './support/wait';

const host = new FakeAppHost();
// As the desktop window draws them, the scroll bars take room from the table.
const withScrollbars = new FakeAppHost({ scrollbars: true });
beforeAll(() => Promise.all([host.start(), withScrollbars.start()]));
afterAll(() => Promise.all([host.stop(), withScrollbars.stop()]));
afterEach(() => Promise.all([host.closePages(), withScrollbars.closePages()]));

// Names of the kind a large history has, many of them alike but for their ends.
const PATHS = [
  'revision.c',
  'revision.h',
  'builtin/commit-graph.c',
  'builtin/commit-reach.c',
  'src/server.h',
  'src/db.c',
  't/t7004-tag.sh',
  'compat/mingw-posix-wrapper-for-windows.c',
  'Documentation/RelNotes/2.45.0.txt',
  `lib/${'x'.repeat(120)}.js`,
  // Alike but for their start: cut at their end.
  'Documentation/RelNotes/2.44.0.adoc',
  'Documentation/RelNotes/2.45.0.adoc',
];

// Each path cell as a person sees it: whether the name is cut, the tail that stays, whether that
// tail is whole inside the cell, the folder's width in characters, and the tooltip.
function pathCells(app: FakeApp) {
  return app.page.locator('.path-cell').evaluateAll((cells) =>
    cells.map((cell) => {
      const box = cell.getBoundingClientRect();
      const part = (selector: string) => cell.querySelector(selector) as HTMLElement | null;
      const tail = part('.cut-name-tail')!;
      const head = part('.cut-name-head');
      const dir = part('.path-cell-dir');
      const ch = parseFloat(getComputedStyle(cell).fontSize) * 0.6;
      const tailBox = tail.getBoundingClientRect();
      // What a person reads: a cut part shows as many characters as its width holds, one of
      // them the ellipsis (at the folder's start, at the head's end).
      const shown = (part: HTMLElement | null, cutAtStart: boolean) => {
        if (part == null) return '';
        const text = part.textContent!;
        if (part.scrollWidth <= part.clientWidth) return text;
        const chars = Math.round(part.clientWidth / ch) - 1;
        return cutAtStart ? `…${text.slice(text.length - chars)}` : `${text.slice(0, chars)}…`;
      };
      return {
        reading: shown(dir, true) + shown(head, false) + tail.textContent,
        title: cell.getAttribute('title'),
        tail: tail.textContent,
        tailWhole: tailBox.left >= box.left - 0.5 && tailBox.right <= box.right + 0.5 && tail.scrollWidth <= tail.clientWidth,
        headCut: head != null && head.scrollWidth > head.clientWidth,
        headChars: head == null ? null : Math.round(head.clientWidth / ch),
        folderChars: dir == null ? null : Math.round(dir.clientWidth / ch),
        folderCut: dir != null && dir.scrollWidth > dir.clientWidth,
        folderStyle: dir == null ? null : `${getComputedStyle(dir).direction} ${getComputedStyle(dir).textOverflow}`,
      };
    }),
  );
}

describe('the narrow table', () => {
  test.each([
    { scrollbars: 'hidden', on: host },
    { scrollbars: 'shown', on: withScrollbars },
  ])('at 900 × 600, scroll bars $scrollbars: a cut folder keeps "…/", a cut name its end and extension, every cut its tooltip', async ({ on }) => {
    const app = await on.open(reportAnswers(), { width: 900, height: 600 });
    await showReport(app, makeReport(PATHS.map((path, i) => makeFile(path, { riskScore: 90 - i }))));
    const cells = await pathCells(app);
    expect(cells.map((cell) => cell.title)).toEqual(PATHS);
    // Assistive technology reads each path whole, in one piece, however the cell cuts it.
    for (const path of PATHS) {
      expect(await app.page.getByRole('gridcell', { name: path, exact: true }).count(), path).toBe(1);
    }

    // The window is narrow enough to cut most of them.
    expect(cells.filter((cell) => cell.headCut).length).toBeGreaterThanOrEqual(4);
    expect(cells.filter((cell) => cell.folderCut).length).toBeGreaterThanOrEqual(4);
    for (const cell of cells) {
      expect(cell.tailWhole, cell.title!).toBe(true);
      // A cut head still shows a character and the ellipsis.
      if (cell.headCut) expect(cell.headChars, cell.title!).toBeGreaterThanOrEqual(2);
      // A folder shows whole or cut at its start, never narrower than "…/".
      if (cell.folderChars != null) {
        expect(cell.folderChars, cell.title!).toBeGreaterThanOrEqual(2);
        expect(cell.folderStyle).toBe('rtl ellipsis');
      }
    }
    // Names alike but for their ends stay apart.
    const tails = new Map(cells.map((cell) => [cell.title, cell.tail]));
    expect(tails.get('revision.c')).not.toBe(tails.get('revision.h'));
    expect(tails.get('builtin/commit-graph.c')).not.toBe(tails.get('builtin/commit-reach.c'));
    expect(tails.get(PATHS[9])).toBe('xx.js');
    const readings = cells.map((cell) => cell.reading);
    expect(new Set(readings).size, readings.join(' ')).toBe(PATHS.length);

    const headers = await app.page.locator('.file-table th').evaluateAll((all) => all.map((th) => [th.textContent, th.getAttribute('title')]));
    expect(headers).toEqual([
      ['#', 'Rank'],
      ['File', null],
      ['Risk', null],
      ['Activity', null],
      ['Trend', null],
      ['Chg', 'Changes'],
      ['Fix', 'Bug fixes'],
      ['Cnf', 'Merge conflicts'],
      ['Aut', 'Authors'],
    ]);
  });
});

describe('the map', () => {
  // Each tile as a person sees it: its file name, what its name reads, whether that is whole in
  // its box, and how far the name and each figure on its line stay from the tile's edges.
  const mapTiles = (app: FakeApp) =>
    app.page.locator('.treemap-tile').evaluateAll((tiles) =>
      tiles.map((tile) => {
        const box = tile.getBoundingClientRect();
        const margins = (element: Element) => {
          const inner = element.getBoundingClientRect();
          return { left: inner.left - box.left, right: box.right - inner.right, bottom: box.bottom - inner.bottom };
        };
        const name = tile.querySelector<HTMLElement>('.treemap-tile-name');
        const figures = tile.querySelector<HTMLElement>('.treemap-tile-figures');
        // A figure that does not fit goes to a line of its own below, out of sight.
        const line = figures?.getBoundingClientRect();
        const shown = figures ? [...figures.children].filter((figure) => figure.getBoundingClientRect().top < line!.bottom) : [];
        const path = tile.getAttribute('title')!.split(' — ')[0];
        return {
          path,
          label: tile.getAttribute('aria-label')!,
          allFigures: figures ? [...figures.children].map((figure) => figure.textContent!) : [],
          file: path.slice(path.lastIndexOf('/') + 1),
          reading: name?.textContent ?? null,
          whole: name == null || name.scrollWidth <= name.clientWidth,
          name: name ? margins(name) : null,
          figures: shown.map((figure) => ({ text: figure.textContent, ...margins(figure) })),
          hasFigures: figures != null,
        };
      }),
    );

  test.each([
    { width: 900, height: 600 },
    { width: 1280, height: 820 },
  ])("at $width × $height, git/git's names keep their start and extension, and nothing touches a tile's edge", async (size) => {
    const app = await host.open(reportAnswers(), size);
    await showReport(app, makeReport(gitMapFiles()));
    await app.page.getByRole('button', { name: 'Map', exact: true }).click();
    await app.page.locator('.treemap-tile-name').first().waitFor();
    const tiles = await mapTiles(app);

    let cut = 0;
    for (const tile of tiles) {
      if (tile.reading == null) continue;
      const at = `${tile.file} reads "${tile.reading}"`;
      expect(tile.whole, at).toBe(true);
      // Inside the tile's 6 px side padding.
      expect(tile.name!.left, at).toBeGreaterThanOrEqual(6 - 0.5);
      expect(tile.name!.right, at).toBeGreaterThanOrEqual(6 - 0.5);
      if (tile.reading === tile.file) continue;
      cut++;
      // Every cut reads the same way: the name's start, an ellipsis, and its end with the
      // extension; characters before the extension only once the start shows three.
      const [start, end, ...more] = tile.reading.split('…');
      expect(more, at).toEqual([]);
      expect(tile.file.startsWith(start) && start.length >= 1, at).toBe(true);
      expect(tile.file.endsWith(end), at).toBe(true);
      const extension = /\.[^.]{1,4}$/.exec(tile.file)?.[0] ?? '';
      expect(end.endsWith(extension), at).toBe(true);
      if (end.length > extension.length) expect(start.length, at).toBeGreaterThanOrEqual(3);
    }
    if (size.width === 900) expect(cut).toBeGreaterThanOrEqual(8);

    // A tile is called by what it shows: its name begins with its path (a name shown whole is its
    // end) or its name as cut, then its figures; the whole path is in it either way.
    for (const tile of tiles) {
      const shown = [tile.reading == null || tile.reading === tile.file ? tile.path : tile.reading, ...tile.allFigures];
      expect(tile.label.startsWith(`${shown.join(' ')} — `), `${tile.label} for ${shown.join(' ')}`).toBe(true);
      expect(tile.label).toContain(tile.path);
    }
    expect(await windowFindings(app.page, '.treemap')).toEqual([]);

    for (const tile of tiles.filter((t) => t.hasFigures)) {
      // The score always shows; the changes only where they fit whole beside it.
      expect(tile.figures.length, tile.file).toBeGreaterThanOrEqual(1);
      for (const figure of tile.figures) {
        const at = `${tile.file}: "${figure.text}"`;
        expect(figure.right, at).toBeGreaterThanOrEqual(6 - 0.5);
        expect(figure.bottom, at).toBeGreaterThanOrEqual(2);
      }
    }
  });
});

describe('what assistive technology reads of a scan row', () => {
  // Two scans of one repository, the newer 90 seconds old.
  const now = START_TIME / 1000;
  const history = [
    scan({
      repoPath: '/home/ada/src/express',
      headBranch: 'master',
      counts: [2, 3, 16, 56],
      top: ['critical', 89.6],
      analyzedCommits: 6158,
      scannedAt: now - 90,
    }),
    scan({ repoPath: '/home/ada/src/express', headBranch: 'master', counts: [1, 3, 16, 56], scannedAt: now - 3 * 86400 }),
  ];
  const counts = '2 critical, 3 high, 16 medium, 56 low';

  test('each count by its severity, the score and the commits by what they are, in the order they show', async () => {
    const app = await host.open(reportAnswers({ list_scans: { value: history } }));
    const { page } = app;
    const named = (name: string) => page.getByRole('button', { name, exact: true });
    await named(`express master ${counts}, highest risk 90, 1m ago`).waitFor();

    await page.getByRole('navigation').getByRole('button', { name: 'Scans', exact: true }).click();
    await named(
      `express master /home/ada/src/express ${counts}, +1 critical vs the previous scan, highest risk 90, 6,158 commits, 1m ago`,
    ).waitFor();
    await named('2 scans').click();
    await named(`1m ago, ${counts}`).waitFor();
    await named('3d ago, 1 critical, 3 high, 16 medium, 56 low').waitFor();
  });
});

describe('characters that would not show', () => {
  const EVIL = 'src/evil\u202Egnp.js';
  const report = makeReport(
    [
      makeFile(EVIL, {
        riskScore: 80,
        severity: 'critical',
        changes: 40,
        worstFunction: { name: 'run\u2066_task', lines: 90, decisions: 30 },
        topAuthors: [{ author: 'Eve\tAdams', changes: 9, share: 0.6, lastChange: 0 }],
        couplings: [{ path: 'docs/line\nbreak.md', together: 4, strength: 0.4 }],
        reasons: [{ kind: 'churn', text: 'Changed together with docs/line\nbreak.md in most commits.', impact: 1 }],
      }),
      makeFile('docs/line\nbreak.md', { changes: 10 }),
    ],
    { repoPath: '/home/ada/src/tricky\u200Bname', headBranch: 'main\u200E' },
  );

  // The texts of the markers under a selector.
  const markers = (app: FakeApp, selector: string) =>
    app.page.locator(`${selector} .hidden-character`).evaluateAll((all) => all.map((e) => e.textContent));
  const text = (app: FakeApp, selector: string) => app.page.locator(selector).first().textContent();

  test('the table, the map, the detail pane and the top bar mark them; the report keeps its text', async () => {
    const app = await host.open(
      reportAnswers({ 'dialog.save': { value: '/tmp/out/x.md' }, save_markdown_report: { value: null } }),
    );
    await showReport(app, report);
    const { page } = app;

    expect(await text(app, '.file-row .path-cell')).toBe('src/evil⟨U+202E⟩gnp.js');
    expect(await page.locator('.file-row .path-cell').first().getAttribute('title')).toBe('src/evil⟨U+202E⟩gnp.js');
    expect(await markers(app, '.file-table')).toEqual(['⟨U+202E⟩', '⟨U+000A⟩']);
    const color = await page.locator('.file-row .hidden-character').first().evaluate((e) => getComputedStyle(e).color);
    expect(color).toBe('rgb(107, 107, 107)');

    expect(await text(app, '.detail-path')).toBe('src/evil⟨U+202E⟩gnp.js');
    expect(await text(app, '.detail-worst-name')).toBe('run⟨U+2066⟩_task()');
    expect(await page.locator('.detail-shares-author .detail-share-name').textContent()).toBe('Eve⟨U+0009⟩Adams');
    expect(await page.locator('.detail-shares-author .detail-share-name').getAttribute('title')).toBe('Eve⟨U+0009⟩Adams');
    expect(await page.locator('.detail-shares-coupling .detail-share-name').textContent()).toBe('docs/line⟨U+000A⟩break.md');
    expect(await text(app, '.detail-reason')).toBe('Changed together with docs/line⟨U+000A⟩break.md in most commits.');

    expect(await text(app, '.report-repo')).toBe('/home/ada/src/tricky⟨U+200B⟩name');
    expect(await page.locator('.report-repo').getAttribute('title')).toBe('/home/ada/src/tricky⟨U+200B⟩name');
    expect(await text(app, '.report-top-bar .branch-chip')).toBe('main⟨U+200E⟩');

    await page.getByRole('button', { name: 'Map', exact: true }).click();
    const tile = page.locator('.treemap-tile').first();
    expect(await tile.getAttribute('title')).toMatch(/^src\/evil⟨U\+202E⟩gnp\.js — /);
    expect(await tile.locator('.treemap-tile-name').textContent()).toBe('evil⟨U+202E⟩gnp.js');
    await tile.hover();
    expect(await text(app, '.treemap-card-path')).toBe('src/evil⟨U+202E⟩gnp.js');

    // What is saved is the report as it came, its names untouched.
    await page.getByRole('button', { name: 'Export' }).click();
    const [save] = await eventually(() => app.fake.calls('save_markdown_report'), (calls) => calls.length === 1, 'the export');
    const saved = save.args.report as typeof report;
    expect(saved.files[0].path).toBe(EVIL);
    expect(saved.headBranch).toBe('main\u200E');
    expect(saved.files[0].topAuthors[0].author).toBe('Eve\tAdams');
  });

  test('the overview, the scan list and the error panel mark them too', async () => {
    const entry = scan({ repoPath: '/home/ada/src/evil\u202Egnp', headBranch: 'fix\tbranch' });
    const app = await host.open(
      reportAnswers({ list_scans: { value: [entry] }, 'dialog.open': { value: '/home/ada/x\u202Ey' }, is_git_repo: { value: false } }),
    );
    const { page } = app;
    await page.locator('.recent-row').waitFor();
    expect(await text(app, '.recent-name')).toBe('evil⟨U+202E⟩gnp');
    expect(await text(app, '.recent-row .branch-chip')).toBe('fix⟨U+0009⟩branch');
    expect(await text(app, '.repo-bar-name')).toBe('evil⟨U+202E⟩gnp');

    await page.getByRole('button', { name: 'Scans', exact: true }).click();
    const card = page.getByRole('article', { name: 'evil⟨U+202E⟩gnp' });
    expect(await card.locator('.repo-card-name').textContent()).toBe('evil⟨U+202E⟩gnp');
    expect(await card.locator('.repo-card-path').textContent()).toBe('/home/ada/src/evil⟨U+202E⟩gnp');
    expect(await card.locator('.branch-chip').getAttribute('title')).toBe('fix⟨U+0009⟩branch');
    expect(await markers(app, '.repo-card')).toEqual(['⟨U+202E⟩', '⟨U+0009⟩', '⟨U+202E⟩']);

    await page.getByRole('navigation').getByRole('button', { name: 'Open repository' }).click();
    expect(await page.getByRole('alert').locator('.error-panel-text').textContent()).toBe(
      'There is no Git repository in "/home/ada/x⟨U+202E⟩y".',
    );
  });
});
