// What an analysis leaves out reaches the window, not only the command mode: the engine's
// "analysis-warning" sentences show over the progress view and over the report they came with,
// until the user puts them away or the next analysis starts. With QUARN_SCREENSHOT_DIR set, the
// report with its note is saved as a picture at the window's first size and its smallest.
import { rmSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { startAccountService, type AccountService } from './support/accountService';
import { openBrowser } from './support/browser';
import { makeRepository } from './support/gitRepo';
import { openButton, startHarness, type Harness } from './support/harness';
import { saveScreenshot } from './support/screenshots';

let account: AccountService;
let harness: Harness;
let repo: string;

// A rule larger than the 512 KiB the rules may hold in all: the engine leaves it out and says so.
const LEFT_OUT =
  '1 of the 2 rules in .quarnignore was left out: together the rules may hold at most 512 KiB ' +
  'of patterns. The analysis used the other 1.';
const NOT_READ =
  '.quarnignore was not read: it is larger than the 16 MiB the analysis reads, so none of its ' +
  'rules were used.';

beforeAll(async () => {
  account = await startAccountService();
  harness = await startHarness({ accountUrl: account.url, signedIn: true });
  repo = makeRepository({
    'main.c': ['int a;\n', 'int b;\n', 'int c;\n'],
    '.quarnignore': [`dist\n${'?'.repeat(600 * 1024)}\n`],
  });
});
afterAll(async () => {
  await harness?.stop();
  await account?.close();
  rmSync(repo, { recursive: true, force: true });
});

describe.each([
  { width: 1280, height: 820 },
  { width: 900, height: 600 },
])('at $width × $height', (size) => {
  test('the rules an analysis left out are told over its report until put away', async () => {
    const browser = await openBrowser(size);
    try {
      const { page } = browser;
      await page.goto(harness.url);
      await openButton(page).waitFor();
      await harness.openRepository(page, repo);
      await page.locator('.report-view').waitFor({ timeout: 30_000 });
      const notes = page.locator('.analysis-notes');
      await expect.poll(() => notes.locator('p').allTextContents()).toEqual([LEFT_OUT]);
      expect(await notes.getAttribute('role')).toBe('status');
      // Inside the window, above the bottom bar.
      const box = (await notes.boundingBox())!;
      const nav = (await page.getByRole('navigation').boundingBox())!;
      expect(box.x).toBeGreaterThanOrEqual(0);
      expect(box.x + box.width).toBeLessThanOrEqual(size.width);
      expect(box.y + box.height).toBeLessThanOrEqual(nav.y);
      await saveScreenshot(page, `analysis-notes-${size.width}x${size.height}`);
      await notes.getByRole('button', { name: 'Dismiss' }).click();
      await notes.waitFor({ state: 'detached' });
    } finally {
      await browser.close();
    }
  });
});

test('a note comes while the analysis runs and goes when the next one starts', async () => {
  const browser = await openBrowser();
  try {
    const { page } = browser;
    await page.goto(harness.url);
    await openButton(page).waitFor();
    await harness.openRepository(page, repo, { held: true });
    await harness.emit('analysis-warning', { message: NOT_READ });
    const notes = page.locator('.analysis-notes p');
    await expect.poll(() => notes.allTextContents()).toEqual([NOT_READ]);
    await harness.hold(false);
    await page.locator('.report-view').waitFor({ timeout: 30_000 });
    // The engine's own sentence came after the one emitted here.
    await expect.poll(() => notes.allTextContents()).toEqual([NOT_READ, LEFT_OUT]);
    // The next analysis starts with none of them; its own sentence comes again.
    await harness.openRepository(page, repo, { held: true });
    await page.locator('.analysis-notes').waitFor({ state: 'detached' });
    await harness.hold(false);
    await page.locator('.report-view').waitFor({ timeout: 30_000 });
    await expect.poll(() => notes.allTextContents()).toEqual([LEFT_OUT]);
  } finally {
    await browser.close();
  }
});
