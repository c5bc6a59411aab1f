// Opens the signed-in pages in Debian's chromium as a visitor would and checks what a person
// sees: the style sheet applies, nothing runs off the side at 1280 and 600 pixels, the user
// menu and the settings dialog open, switch tabs and close, the language switch knows the page
// to come back to, and text from a report shows as text. Writes screenshots to look at.
// Usage: node check_pages.mjs BASE_URL SESSION_TOKEN SCAN_KEY SCREENSHOT_DIR
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const [base, token, scanKey, shots] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => {
  if (!ok) failures.push(what);
};

const profile = mkdtempSync(join(tmpdir(), 'quarn-chromium-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.QUARN_CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: [
    '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
  ],
});
try {
  await context.addCookies([{ name: 'quarn_session', value: token, url: base }]);
  const page = context.pages()[0] ?? (await context.newPage());
  const filePath = `/scan/${encodeURIComponent(scanKey)}/f/0`;

  for (const width of [1280, 600]) {
    await page.setViewportSize({ width, height: 1000 });
    for (const [name, path] of [['dashboard', '/dashboard'], ['file', filePath]]) {
      const response = await page.goto(base + path);
      check(response.status() === 200, `${path} at ${width}: status ${response.status()}`);
      const look = await page.evaluate(() => ({
        background: getComputedStyle(document.body).backgroundColor,
        overflow: document.documentElement.scrollWidth - document.documentElement.clientWidth,
        sidebar: document.querySelector('.sidebar').getBoundingClientRect().toJSON(),
      }));
      check(look.background === 'rgb(10, 10, 10)', `${path} at ${width}: unstyled (${look.background})`);
      check(look.overflow <= 0, `${path} at ${width}: ${look.overflow}px wider than the window`);
      if (width === 600) {
        check(look.sidebar.height < 120 && look.sidebar.width >= 590,
              `${path} at 600: the sidebar is no top bar (${JSON.stringify(look.sidebar)})`);
      } else {
        check(look.sidebar.width < 300 && look.sidebar.height >= 900,
              `${path} at 1280: the sidebar is not a column (${JSON.stringify(look.sidebar)})`);
      }
      await page.screenshot({ path: join(shots, `${name}-${width}.png`), fullPage: true });
    }
  }

  // The user menu and the settings dialog, as a person clicks them.
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.goto(`${base}/dashboard?from=check`);
  const menuOpen = () => page.evaluate(() => document.getElementById('umenu').classList.contains('open'));
  check(!(await menuOpen()), 'the user menu starts open');
  await page.click('.suser');
  check(await menuOpen(), 'a click on the user does not open the menu');
  await page.waitForTimeout(200);
  check(await page.isVisible('#umenu .um-item'), 'the open menu is not visible');
  await page.mouse.click(900, 500);
  check(!(await menuOpen()), 'a click elsewhere does not close the menu');

  await page.click('.suser');
  await page.click('#umenu button:has-text("Settings")');
  check(await page.isVisible('#settings-modal .modal'), 'Settings does not open the dialog');
  check(await page.isVisible('#pane-account'), 'the dialog does not open at the Account tab');
  check(!(await menuOpen()), 'the menu stays open behind the dialog');
  await page.click('.mtab[data-tab="data"]');
  check(await page.isVisible('#pane-data') && !(await page.isVisible('#pane-account')),
        'the Your data tab does not show its pane alone');
  await page.screenshot({ path: join(shots, 'settings-1280.png') });
  await page.keyboard.press('Escape');
  check(!(await page.isVisible('#settings-modal .modal')), 'Escape does not close the dialog');

  await page.click('.suser');
  await page.click('#umenu button:has-text("Language")');
  check(await page.isVisible('#pane-prefs'), 'Language does not open the Preferences tab');
  const returnTo = await page.inputValue('#pane-prefs .lang-to');
  check(returnTo === '/dashboard?from=check', `the language switch returns to ${returnTo}`);
  await page.mouse.click(5, 5);  // the backdrop
  check(!(await page.isVisible('#settings-modal .modal')), 'a click on the backdrop does not close the dialog');

  // Text from a report is text.
  await page.goto(base + filePath);
  const shown = await page.evaluate(() => ({
    ran: window.__quarnInjected === true,
    title: document.querySelector('.topbar h1').textContent,
  }));
  check(!shown.ran, 'markup from a report ran as a script');
  check(shown.title.includes('<'), `the file name is not shown as text: ${shown.title}`);
} finally {
  await context.close();
  rmSync(profile, { recursive: true, force: true });
}

if (failures.length > 0) {
  for (const f of failures) console.error(`FAIL ${f}`);
  process.exit(1);
}
console.log('pages look right; screenshots in ' + shots);
