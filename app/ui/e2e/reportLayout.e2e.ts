// The report view at the window's first size and at its smallest, with scroll bars hidden (as
// headless chromium has them) and shown (as the desktop window draws them, taking room from what
// they scroll): nothing wider than its box, nothing overlapping, the table's columns all in view,
// long names kept inside. With QUARN_SCREENSHOT_DIR set, the views are also saved as pictures to
// look at.
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import { FakeAppHost, type FakeApp } from './support/fakeApp';
import { longNamesReport, realisticReport } from './support/realisticReport';
import { reportAnswers, showReport } from './support/reportPage';
import { saveScreenshot } from './support/screenshots';
import { eventually } from './support/wait';

// Elements under `selector` whose content is wider than their box, where that is not meant as
// an ellipsis cut.
function overflowing(app: FakeApp, selector: string) {
  return app.page.locator(selector).evaluateAll((all) =>
    all
      .filter((e) => e.scrollWidth > e.clientWidth + 1 && getComputedStyle(e).textOverflow !== 'ellipsis')
      .map((e) => `${e.className}: ${e.scrollWidth} > ${e.clientWidth}`),
  );
}

type Box = { left: number; right: number; top: number; bottom: number };

function boxes(app: FakeApp, selector: string): Promise<Box[]> {
  return app.page.locator(selector).evaluateAll((all) =>
    all.map((e) => {
      const r = e.getBoundingClientRect();
      return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
    }),
  );
}

function inside(inner: Box, outer: Box): boolean {
  return inner.left >= outer.left - 0.5 && inner.right <= outer.right + 0.5 && inner.top >= outer.top - 0.5 && inner.bottom <= outer.bottom + 0.5;
}

// Path cells whose folder part shows as a sliver or not at all: a folder shows whole, or cut at
// its start down to "…/" at least (two characters' width), on the line of the name.
function slivers(app: FakeApp) {
  return app.page.locator('.path-cell').evaluateAll((cells) =>
    cells.flatMap((cell) => {
      const dir = cell.querySelector('.path-cell-dir') as HTMLElement | null;
      const name = cell.querySelector('.path-cell-name') as HTMLElement;
      const box = cell.getBoundingClientRect();
      const faults: string[] = [];
      if (name.getBoundingClientRect().top !== box.top || name.clientWidth === 0) faults.push(`${cell.getAttribute('title')}: no name`);
      if (!dir) return faults;
      const twoCharacters = 2 * parseFloat(getComputedStyle(dir).fontSize) * 0.6 - 0.5;
      if (dir.getBoundingClientRect().top !== box.top) faults.push(`${cell.getAttribute('title')}: folder off the line`);
      if (dir.clientWidth < Math.min(dir.scrollWidth, twoCharacters)) faults.push(`${cell.getAttribute('title')}: ${dir.clientWidth} px of folder`);
      return faults;
    }),
  );
}

// The detail pane's code health captions, each on one line and whole.
function cutCaptions(app: FakeApp) {
  return app.page.locator('.detail-health-caption').evaluateAll((all) =>
    all
      .filter((e) => e.scrollWidth > e.clientWidth || e.getBoundingClientRect().height > 1.6 * parseFloat(getComputedStyle(e).fontSize))
      .map((e) => e.textContent),
  );
}

// Dates in the detail pane's facts line that the line breaks apart ("Aug" on one line, "7, 2026" on
// the next): a range over one date has a box for each line it lies on.
function brokenDates(app: FakeApp) {
  return app.page.locator('.detail-facts').evaluate((facts) => {
    const broken: string[] = [];
    const walker = document.createTreeWalker(facts, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      for (const date of (node.textContent ?? '').matchAll(/[A-Z][a-z]{2} \d{1,2}, \d{4}/g)) {
        const range = document.createRange();
        range.setStart(node, date.index);
        range.setEnd(node, date.index + date[0].length);
        const boxes = [...range.getClientRects()].filter((r) => r.width > 0);
        if (boxes.some((r) => r.top >= boxes[0].bottom - 1)) broken.push(date[0]);
      }
    }
    return broken;
  });
}

describe.each([
  { scrollbars: false, label: 'hidden', suffix: '' },
  { scrollbars: true, label: 'shown', suffix: '-scrollbars' },
])('with scroll bars $label', ({ scrollbars, suffix }) => {
  const host = new FakeAppHost({ scrollbars });
  beforeAll(() => host.start());
  afterAll(() => host.stop());
  afterEach(() => host.closePages());

  describe.each([
    { width: 1280, height: 820 },
    { width: 900, height: 600 },
  ])('at $width × $height', (size) => {
    const tag = `${size.width}x${size.height}${suffix}`;

    test('report list, map, detail pane and structure panel fit their boxes', async () => {
      const report = realisticReport();
      const structure = {
        path: report.files[0].path,
        commitsAnalyzed: 1843,
        entitiesTracked: 61,
        groups: [
          {
            label: 'replicaof / sync handshake',
            entities: [
              { name: 'replicationSetMaster', changes: 41, lines: 120 },
              { name: 'syncWithMasterAndTheRestOfAVeryLongFunctionNameThatKeepsGoing', changes: 37, lines: 300 },
              { name: 'replicationCron', changes: 22, lines: 90 },
            ],
            changes: 100,
            lines: 510,
            isolation: 0.625,
            suggestedFile: 'replica_handshake.c',
          },
          {
            label: 'backlog',
            entities: [{ name: 'feedReplicationBacklog', changes: 18, lines: 60 }],
            changes: 18,
            lines: 60,
            isolation: 0.41,
            suggestedFile: null,
          },
        ],
        independence: 0.58,
        verdict: 'split',
        summary: 'Two groups of functions change mostly apart; the handshake moves on its own.',
        actions: ['Move the sync handshake into a file of its own.', 'Keep the backlog where it is.'],
      };
      const app = await host.open(reportAnswers({ analyze_structure: { value: structure } }), size);
      await showReport(app, report);
      const { page } = app;

      expect(await page.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.scrollHeight])).toEqual([
        size.width,
        size.height,
      ]);
      // The top bar: path, branch and controls side by side, the controls whole.
      const [bar] = await boxes(app, '.report-top-bar');
      const [repo] = await boxes(app, '.report-repo');
      const [branch] = await boxes(app, '.report-top-bar .branch-chip');
      const [controls] = await boxes(app, '.report-controls');
      expect(repo.right).toBeLessThanOrEqual(branch.left);
      expect(branch.right).toBeLessThanOrEqual(controls.left);
      expect(inside(controls, bar)).toBe(true);
      // The strip and the table: every column header in view, no cell pushing out.
      const [strip] = await boxes(app, '.summary-main');
      for (const part of await boxes(app, '.summary-main > *')) expect(inside(part, strip)).toBe(true);
      const [scroller] = await boxes(app, '.file-table-scroll');
      for (const header of await boxes(app, '.file-table th')) expect(inside(header, { ...scroller, bottom: scroller.bottom })).toBe(true);
      expect(await overflowing(app, '.file-table-scroll, .detail-pane, .report-view, .summary-strip')).toEqual([]);
      expect(await slivers(app)).toEqual([]);
      await page.locator('.detail-health-caption').first().waitFor();
      // The pane's scroll bar takes its width from the pane only where the window draws one.
      const scrollbar = await page.locator('.detail-pane').evaluate((e) => (e as HTMLElement).offsetWidth - e.clientWidth);
      expect(scrollbar).toBe(scrollbars ? 11 : 0);
      expect(await cutCaptions(app)).toEqual([]);
      expect(await brokenDates(app)).toEqual([]);
      await saveScreenshot(app.page, `report-list-${tag}`);

      // The detail pane with a structure result, scrolled to it.
      await page.getByRole('button', { name: 'Analyse structure' }).click();
      await page.locator('.structure-result').waitFor();
      await page.locator('.structure-result').scrollIntoViewIfNeeded();
      expect(await overflowing(app, '.detail-pane, .detail-section')).toEqual([]);
      const [aside] = await boxes(app, '.report-aside');
      for (const part of await boxes(app, '.detail-section > *')) {
        expect(part.left).toBeGreaterThanOrEqual(aside.left);
        expect(part.right).toBeLessThanOrEqual(aside.right);
      }
      await saveScreenshot(app.page, `report-structure-${tag}`);
      await page.locator('.detail-pane').evaluate((e) => (e.scrollTop = 0));
      await saveScreenshot(app.page, `report-detail-${tag}`);

      // The map with the hover card over a tile.
      await page.getByRole('button', { name: 'Map' }).click();
      await page.locator('.treemap-tile').first().waitFor();
      const [canvas] = await boxes(app, '.treemap-canvas');
      for (const tile of await boxes(app, '.treemap-tile')) expect(inside(tile, canvas)).toBe(true);
      await page.locator('.treemap-tile').nth(2).hover();
      const [card] = await boxes(app, '.treemap-card');
      const [area] = await boxes(app, '.treemap-area');
      expect(inside(card, area)).toBe(true);
      expect(await overflowing(app, '.treemap, .treemap-footer')).toEqual([]);
      await saveScreenshot(app.page, `report-map-${tag}`);
    });

    test('long unbroken names stay inside the table, the detail pane and the map', async () => {
      const report = longNamesReport();
      const app = await host.open(reportAnswers(), size);
      await showReport(app, report);
      const { page } = app;
      const inAside = async () => {
        const [aside] = await boxes(app, '.report-aside');
        return (await boxes(app, '.detail-section *, .detail-header *')).filter(
          (part) => part.right > aside.right + 0.5 || part.left < aside.left - 0.5,
        ).length;
      };
      for (const [i, file] of report.files.entries()) {
        await page.locator('.file-row').nth(i).click();
        await eventually(() => page.locator('.detail-path').textContent(), (text) => text === file.path, file.path);
        expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBe(size.width);
        expect(await overflowing(app, '.file-table-scroll, .detail-pane, .detail-section, .report-view, .summary-strip')).toEqual([]);
        expect(await inAside(), file.path).toBe(0);
        expect(await brokenDates(app), file.path).toEqual([]);
      }
      expect(await slivers(app)).toEqual([]);
      const [bar] = await boxes(app, '.report-top-bar');
      expect(inside((await boxes(app, '.report-controls'))[0], bar)).toBe(true);
      await saveScreenshot(app.page, `report-long-names-${tag}`);
      await page.locator('.detail-pane').evaluate((e) => (e.scrollTop = e.scrollHeight));
      await saveScreenshot(app.page, `report-long-names-detail-${tag}`);

      await page.getByRole('button', { name: 'Map' }).click();
      await page.locator('.treemap-tile').first().hover();
      expect(await overflowing(app, '.treemap, .treemap-footer, .treemap-card')).toEqual([]);
      const [area] = await boxes(app, '.treemap-area');
      expect(inside((await boxes(app, '.treemap-card'))[0], area)).toBe(true);
      await saveScreenshot(app.page, `report-long-names-map-${tag}`);
    });

    test('the sign-in screen', async () => {
      const app = await host.open(
        reportAnswers({
          auth_current_user: { value: null },
          auth_status: { value: { available: true, reason: null, googleEnabled: true } },
          auth_begin_login: { value: { url: 'http://127.0.0.1:1/login', state: 's' } },
          auth_poll: { value: null },
        }),
        size,
      );
      await app.page.getByRole('button', { name: 'Sign in' }).waitFor();
      await saveScreenshot(app.page, `sign-in-${tag}`);
      await app.page.getByRole('button', { name: 'Sign in' }).click();
      await app.page.getByRole('button', { name: 'Cancel' }).waitFor();
      expect(await overflowing(app, '.sign-in')).toEqual([]);
      await saveScreenshot(app.page, `sign-in-waiting-${tag}`);
    });
  });
});
