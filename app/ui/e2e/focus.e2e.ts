// Keyboard focus that a person can see: in every view, each control reached by Tab is marked by a
// ring that stands out from what it borders. A pixel belongs to the mark where its colour while
// focused and while not differ by the contrast ratio a control's outline needs (3:1, as the
// website's fields are marked); the mark must go round the control (or, in the table, round its
// keyboard row), not be cut down to a line by a clipping group or shrink to a faint border step.
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import { FakeAppHost, type FakeApp } from './support/fakeApp';
import { nextStop, refocus, tabFromTop } from './support/keys';
import { realisticReport } from './support/realisticReport';
import { reportAnswers, showReport } from './support/reportPage';
import { manyScans } from './support/scans';
import type { Answer } from './support/stubShell';

const host = new FakeAppHost();
beforeAll(() => host.start());
afterAll(() => host.stop());
afterEach(() => host.closePages());

const NOW = Math.floor(Date.UTC(2024, 2, 1, 12) / 1000);
// A history of three repositories, and a report of a dozen files: every kind of control, each in
// the places where its group could cut it (first, last, selected), without hundreds of stops.
const SCANS = ['kernel-scheduler', 'web', 'tiny']
  .flatMap((name) => manyScans(NOW).filter((entry) => entry.repoPath.endsWith(name)).slice(0, 3))
  .sort((a, b) => b.scannedAt - a.scannedAt);
const REPORT = (() => {
  const report = realisticReport();
  return { ...report, files: report.files.slice(0, 12) };
})();

// The contrast a focus mark needs against what it covers (WCAG's for parts of controls).
const MARK_CONTRAST = 3;

interface Mark {
  // Pixels whose focused and unfocused colours differ by MARK_CONTRAST at least, and the box
  // around them.
  count: number;
  box: { width: number; height: number } | null;
  // The strongest contrast of any pixel, to say how faint a mark that fails is.
  strongest: number;
}

// The focus mark between two pictures of the same place, focused and not.
async function focusMark(decoder: Page, focused: Buffer, unfocused: Buffer): Promise<Mark> {
  return decoder.evaluate(
    async ([first, second, needed]) => {
      const pixels = async (base64: string) => {
        const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        const image = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
        const canvas = new OffscreenCanvas(image.width, image.height);
        const context = canvas.getContext('2d')!;
        context.drawImage(image, 0, 0);
        return { data: context.getImageData(0, 0, image.width, image.height).data, width: image.width };
      };
      // WCAG's relative luminance of an sRGB colour.
      const luminance = (r: number, g: number, b: number) => {
        const linear = (c: number) => (c / 255 <= 0.04045 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
        return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
      };
      const [p, q] = [await pixels(first), await pixels(second)];
      let count = 0;
      let strongest = 1;
      let [left, top, right, bottom] = [Infinity, Infinity, -Infinity, -Infinity];
      for (let i = 0; i < p.data.length; i += 4) {
        const a = luminance(p.data[i], p.data[i + 1], p.data[i + 2]);
        const b = luminance(q.data[i], q.data[i + 1], q.data[i + 2]);
        const contrast = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
        strongest = Math.max(strongest, contrast);
        if (contrast < needed) continue;
        count++;
        const x = (i / 4) % p.width;
        const y = Math.floor(i / 4 / p.width);
        [left, top, right, bottom] = [Math.min(left, x), Math.min(top, y), Math.max(right, x), Math.max(bottom, y)];
      }
      const box = count > 0 ? { width: right - left + 1, height: bottom - top + 1 } : null;
      return { count, box, strongest: Math.round(strongest * 100) / 100 };
    },
    [focused.toString('base64'), unfocused.toString('base64'), MARK_CONTRAST] as const,
  );
}

// Why a mark is no ring round a control of this size, or null when it is one: it spans the
// control's width (less a ring's inset) and as much of its height as a table row has, and it
// holds five eighths of the pixels of a line round its own box (a whole ring holds nearly all;
// the map's card, which tells of the focused tile, may cover the bottom of that tile's ring).
function notARing(mark: Mark, control: { width: number; height: number }): string | null {
  if (!mark.box) return `no pixel changes by ${MARK_CONTRAST}:1 (the strongest change is ${mark.strongest}:1)`;
  const { width, height } = mark.box;
  const around = 1.25 * (width + height);
  if (width < 0.8 * control.width || height < Math.min(0.8 * control.height, 20) || mark.count < around) {
    return `${mark.count} pixels by ${MARK_CONTRAST}:1 in a box of ${width} × ${height}, for a control of ${Math.round(control.width)} × ${Math.round(control.height)}`;
  }
  return null;
}

// Tabs through the view from its start to where the focus leaves the page, and gives every stop
// whose focus mark is no ring. Each stop is pictured focused, then blurred in place, then focused
// again so that the next Tab goes on from it. The frame's controls (title bar, bottom bar) are
// the same in every view: a stop in `seen` (tag, classes, label and place) is not pictured again.
async function unseenFocus(app: FakeApp, decoder: Page, seen: Set<string>): Promise<{ stops: string[]; faults: string[] }> {
  const { page } = app;
  await page.mouse.move(1, 1);
  await tabFromTop(page);
  const stops: string[] = [];
  const faults: string[] = [];
  const { width: pageWidth, height: pageHeight } = page.viewportSize()!;
  for (let stop = await nextStop(page); stop && stops.length < 200; stop = await nextStop(page)) {
    const name = `${stop.name} "${stop.label.slice(0, 40)}"`;
    stops.push(name);
    // The control's box grown by the width of a ring drawn around it, inside the window.
    const x = Math.max(0, Math.floor(stop.rect.left) - 3);
    const y = Math.max(0, Math.floor(stop.rect.top) - 3);
    const box = {
      x,
      y,
      width: Math.min(pageWidth, Math.ceil(stop.rect.right) + 3) - x,
      height: Math.min(pageHeight, Math.ceil(stop.rect.bottom) + 3) - y,
    };
    const key = `${name} ${JSON.stringify(box)}`;
    if (seen.has(key)) continue;
    seen.add(key);
    const focused = await page.screenshot({ clip: box });
    await page.evaluate(() => (document.activeElement as HTMLElement).blur());
    const unfocused = await page.screenshot({ clip: box });
    await refocus(page);
    const control = { width: stop.rect.right - stop.rect.left, height: stop.rect.bottom - stop.rect.top };
    const fault = notARing(await focusMark(decoder, focused, unfocused), control);
    if (fault) faults.push(`${name}: ${fault}`);
  }
  return { stops, faults };
}

// Each view as a person reaches it, ready for the keyboard.
const VIEWS: { view: string; signedIn: boolean; reach: (app: FakeApp) => Promise<void> }[] = [
  {
    view: 'sign-in',
    signedIn: false,
    reach: (app) => app.page.getByRole('button', { name: 'Sign in' }).waitFor(),
  },
  { view: 'overview', signedIn: true, reach: (app) => app.page.locator('.recent-row').first().waitFor() },
  {
    view: 'scans',
    signedIn: true,
    reach: async ({ page }) => {
      await page.getByRole('button', { name: 'Scans', exact: true }).click();
      await page.locator('.repo-card-count[aria-expanded]').first().click();
    },
  },
  {
    view: 'account',
    signedIn: true,
    reach: async ({ page }) => {
      await page.getByRole('button', { name: 'Account', exact: true }).click();
      await page.getByRole('button', { name: 'Update and restart' }).waitFor();
    },
  },
  {
    view: 'report list',
    signedIn: true,
    reach: async (app) => {
      await showReport(app, REPORT);
      await app.page.getByRole('button', { name: 'Analyse structure' }).waitFor();
    },
  },
  {
    view: 'report map',
    signedIn: true,
    reach: async (app) => {
      await showReport(app, REPORT);
      await app.page.getByRole('button', { name: 'Map', exact: true }).click();
      await app.page.locator('.treemap-tile').first().waitFor();
    },
  },
];

// The controls that come in groups, each of which must be among the stops checked.
const GROUPS: Record<string, [string, number][]> = {
  scans: [['sort-button', 3]],
  'report list': [['report-segment', 3], ['file-table-scroll', 1]],
  'report map': [['report-segment', 3], ['treemap-tile', 12]],
};

describe.each([
  { width: 1280, height: 820 },
  { width: 900, height: 600 },
])('at $width × $height', (size) => {
  const seen = new Set<string>();
  test.each(VIEWS)('every control of the $view view shows its focus', async ({ view, signedIn, reach }) => {
    const answers: Record<string, Answer | Answer[]> = {
      ...reportAnswers(),
      list_scans: { value: SCANS },
      check_for_update: { value: { currentVersion: '0.1.0', available: '0.2.0', notes: 'Faster scans.', configured: true } },
    };
    if (!signedIn) answers.auth_current_user = { value: null };
    const app = await host.open(answers, size);
    // The pictures are compared in a page of their own, behind the app's: a page in the
    // background draws its frames seldom, and every picture waits for a frame.
    const decoder = await app.page.context().newPage();
    await app.page.bringToFront();
    await reach(app);
    // Colours change at once, so each picture shows where a change ends.
    await app.page.addStyleTag({ content: '*, *::before, *::after { transition: none !important; }' });

    const { stops, faults } = await unseenFocus(app, decoder, seen);
    expect(faults).toEqual([]);
    for (const [group, count] of GROUPS[view] ?? []) {
      expect(stops.filter((stop) => stop.includes(group)).length, group).toBe(count);
    }
  }, 120_000);
});
