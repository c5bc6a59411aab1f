// Keyboard focus that a person can see: in every view, each control reached by Tab looks plainly
// different while it has the focus. A ring that a clipping group cuts down to a line, or nothing
// at all, fails: the pixels that change must be more than one side of the control could give.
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

// How many pixels differ between two pictures of the same size (a colour step a person notices).
async function changedPixels(decoder: Page, a: Buffer, b: Buffer): Promise<number> {
  return decoder.evaluate(
    async ([first, second]) => {
      const pixels = async (base64: string) => {
        const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        const image = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
        const canvas = new OffscreenCanvas(image.width, image.height);
        const context = canvas.getContext('2d')!;
        context.drawImage(image, 0, 0);
        return context.getImageData(0, 0, image.width, image.height).data;
      };
      const [p, q] = [await pixels(first), await pixels(second)];
      let changed = 0;
      for (let i = 0; i < p.length; i += 4) {
        const step = Math.abs(p[i] - q[i]) + Math.abs(p[i + 1] - q[i + 1]) + Math.abs(p[i + 2] - q[i + 2]);
        if (step > 30) changed++;
      }
      return changed;
    },
    [a.toString('base64'), b.toString('base64')] as const,
  );
}

// Tabs through the view from its start to where the focus leaves the page, and gives every stop
// whose focus changes fewer pixels than a ring around it (more than its longest side and a bit
// of the other two). Each stop is pictured focused, then blurred in place, then focused again
// so that the next Tab goes on from it. The frame's controls (title bar, bottom bar) are the same
// in every view: a stop in `seen` (tag, classes, label and place) is not pictured again.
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
    const needed = Math.max(box.width, box.height) + 2 * Math.min(box.width, box.height, 10);
    const changed = await changedPixels(decoder, focused, unfocused);
    if (changed < needed) faults.push(`${name}: ${changed} of ${needed} pixels`);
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
