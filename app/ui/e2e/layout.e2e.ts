// The shell's frame at the window's first size and at its smallest: title bar on top, bottom bar
// at the bottom, the "Open repository" button in the middle, nothing wider than the window. Every
// view it passes through (the sign-in gate, the overview empty and with a scan, the error panel,
// the progress view, the report as list and map, the scan list, the account view) is judged by
// axe-core's rules, as the website's pages are. With QUARN_SCREENSHOT_DIR set, the views are also
// saved as pictures to look at.
import { rmSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { windowFindings } from './support/accessibility';
import { startAccountService, type AccountService } from './support/accountService';
import { openBrowser } from './support/browser';
import { makeRepository } from './support/gitRepo';
import { openButton, startHarness, type Harness } from './support/harness';
import { saveScreenshot } from './support/screenshots';

const SIZES = [
  { width: 1280, height: 820 },
  { width: 900, height: 600 },
];

let account: AccountService;
let harness: Harness;

beforeAll(async () => {
  account = await startAccountService();
  harness = await startHarness({ accountUrl: account.url, signedIn: true });
});
afterAll(async () => {
  await harness?.stop();
  await account?.close();
});

// axe-core's critical and serious findings in the view shown, each with where it was seen.
async function judged(page: import('playwright-core').Page, view: string) {
  return (await windowFindings(page)).map((finding) => `${view}: ${finding}`);
}

describe.each(SIZES)('at $width × $height', (size) => {
  test('the frame fills the window and nothing is cut off', async () => {
    const browser = await openBrowser(size);
    try {
      const { page } = browser;
      await page.goto(harness.url);
      await openButton(page).waitFor();
      await page.locator('.window-controls').waitFor();
      await saveScreenshot(page, `shell-overview-${size.width}x${size.height}`);
      const findings = await judged(page, 'the empty overview');

      const frame = await page.evaluate(() => {
        const rect = (selector: string) => document.querySelector(selector)!.getBoundingClientRect().toJSON();
        return {
          scrollWidth: document.documentElement.scrollWidth,
          scrollHeight: document.documentElement.scrollHeight,
          titleBar: rect('.title-bar'),
          bottomNav: rect('.bottom-nav'),
          controls: rect('.window-controls'),
          open: rect('.open-repo'),
          tabs: [...document.querySelectorAll('.tab-button')].map((e) => e.getBoundingClientRect().toJSON()),
        };
      });
      expect(frame.scrollWidth).toBe(size.width);
      expect(frame.scrollHeight).toBe(size.height);
      // The title bar's row: the bar, then the window buttons at its right end.
      expect(frame.titleBar).toMatchObject({ top: 0, left: 0, height: 40, right: frame.controls.left });
      expect(frame.controls).toMatchObject({ top: 0, height: 40, right: size.width, width: 3 * 46 + 1 });
      expect(frame.bottomNav).toMatchObject({ bottom: size.height, height: 58, width: size.width });
      expect(Math.abs(frame.open.left + frame.open.width / 2 - size.width / 2)).toBeLessThanOrEqual(1);
      expect(frame.tabs).toHaveLength(3);
      for (const tab of frame.tabs) expect(tab.width).toBeGreaterThan(60);

      await harness.openRepository(page, '/x');
      await page.getByRole('alert').waitFor();
      await saveScreenshot(page, `shell-error-${size.width}x${size.height}`);
      findings.push(...(await judged(page, 'the error panel')));

      await page.getByTitle('Overview').click();
      const repo = makeRepository({ 'main.c': ['int a;\n', 'int b;\n'] });
      try {
        await harness.openRepository(page, repo, { held: true });
        await harness.emit('analysis-progress', { phase: 'commits', current: 250, total: 0 });
        await page.getByText('Reading commit history · 250').waitFor();
        await harness.setFocused(false);
        await page.locator('html[data-window-focused="0"]').waitFor({ state: 'attached' });
        await saveScreenshot(page, `shell-progress-unfocused-${size.width}x${size.height}`);
        findings.push(...(await judged(page, 'the progress view')));
        await harness.setFocused(true);
        await harness.hold(false);
        const back = page.getByRole('button', { name: '← Scans' });
        await back.waitFor({ timeout: 30_000 });
        await page.getByRole('button', { name: 'Export' }).and(page.locator(':enabled')).waitFor();
        findings.push(...(await judged(page, 'the report as a list')));
        await page.getByRole('button', { name: 'Map', exact: true }).click();
        await page.locator('.treemap-tile').first().waitFor();
        findings.push(...(await judged(page, 'the report as a map')));
        await back.click();
        await page.locator('.repo-card').first().waitFor();
        findings.push(...(await judged(page, 'the scan list')));
        const nav = page.getByRole('navigation');
        await nav.getByRole('button', { name: 'Overview', exact: true }).click();
        await page.locator('.recent-row').first().waitFor();
        findings.push(...(await judged(page, 'the overview')));
        await nav.getByRole('button', { name: 'Account', exact: true }).click();
        await page.locator('.account-row').first().waitFor();
        findings.push(...(await judged(page, 'the account view')));
      } finally {
        rmSync(repo, { recursive: true, force: true });
      }
      expect(findings).toEqual([]);
    } finally {
      await browser.close();
    }
  });
});

test('the sign-in gate at the smallest window', async () => {
  const signedOut = await startHarness({ accountUrl: account.url, signedIn: false });
  const browser = await openBrowser(SIZES[1]);
  try {
    const { page } = browser;
    await page.goto(signedOut.url);
    const button = page.getByRole('button', { name: 'Sign in' });
    await button.waitFor();
    await saveScreenshot(page, 'shell-sign-in-900x600');
    expect(await judged(page, 'the sign-in gate')).toEqual([]);
    const box = (await button.boundingBox())!;
    expect(box.width).toBe(240);
    expect(box.y + box.height).toBeLessThan(600);
    expect(await page.evaluate(() => document.documentElement.scrollHeight)).toBe(600);
  } finally {
    await browser.close();
    await signedOut.stop();
  }
});
