// The interface shell in chromium against the real dispatcher: the sign-in gate, the progress
// view, the error panel and the window buttons over the harness's fake window.
import { rmSync } from 'node:fs';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test } from 'vitest';
import { startAccountService, type AccountService } from './support/accountService';
import { openBrowser, type Browser, type ShellWindow } from './support/browser';
import { makeRepository } from './support/gitRepo';
import { openButton, startHarness, type Harness } from './support/harness';
import { eventually } from './support/wait';

let account: AccountService;
let harness: Harness;
let browser: Browser;

beforeAll(async () => {
  account = await startAccountService();
  browser = await openBrowser();
});
afterAll(async () => {
  await browser?.close();
  await account?.close();
});

const progressText = () => browser.page.locator('.progress-text').textContent();

describe('signed in', () => {
  beforeEach(async () => {
    harness = await startHarness({ accountUrl: account.url, signedIn: true });
    await browser.page.goto(harness.url);
    await openButton(browser.page).waitFor();
  });
  afterEach(async () => {
    await harness?.stop();
  });

  test('the progress view reads the phase, and the count once an event brings one', async () => {
    const repo = makeRepository({ 'main.c': ['int a;\n', 'int a;\nint b;\n', 'int b;\n'] });
    try {
      const { page } = browser;
      await harness.openRepository(page, repo, { held: true });

      expect(await progressText()).toBe('Reading commit history');
      expect(await openButton(page).isDisabled()).toBe(true);

      const cases: [unknown, string][] = [
        [{ phase: 'commits', current: 250, total: 0 }, 'Reading commit history · 250'],
        [{ phase: 'files', current: 0, total: 3 }, 'Measuring current state'],
        [{ phase: 'scoring', current: 2, total: 3 }, 'Computing risk · 2'],
        [{ phase: 'cleanup', current: 1000, total: 0 }, 'Analyzing · 1000'],
      ];
      for (const [payload, shown] of cases) {
        await harness.emit('analysis-progress', payload);
        await eventually(progressText, (text) => text === shown, `after ${JSON.stringify(payload)}`);
      }

      await harness.hold(false);
      await page.getByRole('button', { name: '← Scans' }).waitFor({ timeout: 30_000 });
      expect(await page.locator('.report-repo').textContent()).toBe(repo);
      const log = await harness.log();
      expect(log.dialogs[0]).toEqual({ directory: true, multiple: false, title: 'Select a Git repository' });
    } finally {
      rmSync(repo, { recursive: true, force: true });
    }
  });

  test('a folder without a repository shows the error panel until the wordmark goes to the overview', async () => {
    const { page } = browser;
    await harness.openRepository(page, '/x');
    const panel = page.getByRole('alert');
    await panel.waitFor();
    expect(await panel.locator('.error-panel-heading').textContent()).toBe('Analysis failed');
    expect(await panel.locator('.error-panel-text').textContent()).toBe('There is no Git repository in "/x".');

    // Neither a tab nor a cancelled dialog clears it.
    await page.getByRole('button', { name: 'Scans' }).click();
    await harness.openRepository(page, null);
    await eventually(async () => (await harness.log()).dialogs.length, (n) => n === 2, 'second dialog');
    expect(await panel.isVisible()).toBe(true);

    await page.getByTitle('Overview').click();
    await panel.waitFor({ state: 'detached' });
    expect(await page.getByRole('button', { name: 'Overview' }).getAttribute('aria-current')).toBe('page');
  });

  test('a path that looks like markup is shown as text', async () => {
    const { page } = browser;
    const path = '/tmp/<img src=x onerror="window.__injected=1">';
    await harness.openRepository(page, path);
    const text = page.locator('.error-panel-text');
    await text.waitFor();
    expect(await text.textContent()).toBe(`There is no Git repository in "${path}".`);
    expect(await page.locator('.error-panel img').count()).toBe(0);
    expect(await page.evaluate(() => (window as unknown as { __injected?: unknown }).__injected)).toBeUndefined();
  });

  test('the window buttons: Maximize and Restore follow the window, unfocused buttons are dimmed', async () => {
    const { page } = browser;
    const middle = page.locator('.window-controls .caption').nth(1);
    await middle.waitFor();
    expect(await middle.getAttribute('aria-label')).toBe('Maximize');
    await middle.click();
    await eventually(() => middle.getAttribute('aria-label'), (l) => l === 'Restore', 'after maximise');
    await middle.click();
    await eventually(() => middle.getAttribute('aria-label'), (l) => l === 'Maximize', 'after restore');

    const root = page.locator('html');
    const opacity = () => page.getByRole('button', { name: 'Close' }).evaluate((e) => getComputedStyle(e).opacity);
    expect(await root.getAttribute('data-window-focused')).toBe('1');
    await harness.setFocused(false);
    await eventually(() => root.getAttribute('data-window-focused'), (v) => v === '0', 'focus lost');
    await eventually(opacity, (o) => o === '0.55', 'dimmed buttons');
    await harness.setFocused(true);
    await eventually(opacity, (o) => o === '1', 'buttons back');

    await page.getByRole('button', { name: 'Minimize' }).click();
    await page.locator('.title-bar-drag').dblclick();
    await page.getByRole('button', { name: 'Close' }).click();
    const { operations } = await eventually(harness.log, (l) => l.operations.includes('window.close'), 'close');
    // One double-click toggles once, and plain clicks on the drag area start no move.
    expect(operations.filter((op) => op.endsWith('toggle_maximize'))).toHaveLength(3);
    expect(operations).toContain('window.minimize');
    expect(operations).not.toContain('window.start_dragging');
  });

  test('pressing in the title bar and dragging asks the shell to move the window', async () => {
    const { page } = browser;
    const box = (await page.locator('.title-bar-drag').boundingBox())!;
    await page.mouse.move(box.x + 100, box.y + 20);
    await page.mouse.down();
    await page.mouse.move(box.x + 140, box.y + 30, { steps: 4 });
    await page.mouse.up();
    await eventually(harness.log, (l) => l.operations.includes('window.start_dragging'), 'drag');
  });

  test('the shell refuses what the page may not call, before it runs', async () => {
    const answers = await browser.page.evaluate(async () => {
      const port = (window as unknown as ShellWindow).webkit.messageHandlers.quarn;
      const send = async (message: object) => JSON.parse(await port.postMessage(JSON.stringify(message)));
      return [
        await send({ op: 'window.set_title', args: { title: 'x' } }),
        await send({ op: 'opener.open_url', args: { url: 'file:///etc/passwd' } }),
        await send({ op: 'dialog.confirm', args: {} }),
        await send({ command: 'load_scans', args: {} }),
      ];
    });
    expect(answers[0]).toEqual({ ok: false, error: '`window.set_title` is not allowed for this page' });
    expect(answers[1].ok).toBe(false);
    expect(answers[1].error).toContain("not allowed to open 'file:///etc/passwd'");
    expect(answers[2]).toEqual({ ok: false, error: '`dialog.confirm` is not allowed for this page' });
    expect(answers[3]).toEqual({ ok: false, error: 'unknown command `load_scans`' });
    // The opener is there, but the address never reached it.
    expect((await harness.log()).operations).not.toContain('opener.open_url');
  });
});

describe('signed out', () => {
  beforeEach(async () => {
    harness = await startHarness({ accountUrl: account.url, signedIn: false });
  });
  afterEach(async () => {
    await harness?.stop();
  });

  test('the sign-in gate shows instead of the views, without the bottom bar', async () => {
    const { page } = browser;
    await page.goto(harness.url);
    await page.getByRole('button', { name: 'Sign in' }).waitFor();
    expect(await page.getByRole('heading').textContent()).toBe('Quarn Trovik');
    expect(await page.locator('.sign-in-hint').textContent()).toBe(
      'Opens your browser to sign in or create an account.',
    );
    expect(await page.locator('nav').count()).toBe(0);
    // The wordmark is not a button before anyone is signed in.
    expect(await page.getByTitle('Overview').count()).toBe(0);
  });

  test('outside the shell no window buttons are drawn and a double-click does nothing', async () => {
    const { page } = browser;
    await page.route('**/harness/bridge.js', (route) =>
      route.fulfill({ contentType: 'text/javascript', body: '' }),
    );
    await page.goto(harness.url);
    // Without the shell every command fails; the gate still opens.
    await page.getByRole('button', { name: 'Sign in' }).waitFor();
    await page.locator('.title-bar-drag').dblclick();
    expect(await page.locator('.window-controls').count()).toBe(0);
    expect(await page.locator('html').getAttribute('data-window-focused')).toBeNull();
    await page.unroute('**/harness/bridge.js');
  });
});
