// Opens the website in Debian's chromium as a visitor would and checks what a person sees: the
// style sheet applies, no page scrolls sideways at 360, 600 and 1280 pixels in English or German
// (long names included), the signed-in sidebar is a column on wide windows and a short top bar on
// narrow ones, figures of a scan row keep apart, the worst function stays off its panel's border,
// form labels sit by their own field, the user menu and the settings dialog open, switch tabs
// and close, the language switch knows the page to come back to, and text from a report shows as
// text. Writes screenshots to look at.
// Usage: node check_pages.mjs BASE_URL SESSION_TOKEN SCAN_KEY SCREENSHOT_DIR NEWCOMER_TOKEN
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const [base, token, scanKey, shots, newcomerToken] = process.argv.slice(2);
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
  // Scroll bars take their room from the page, as in a visitor's browser.
  ignoreDefaultArgs: ['--hide-scrollbars'],
});
const signIn = (value) => context.addCookies([{ name: 'quarn_session', value, url: base }]);
const language = (value) => context.addCookies([{ name: 'quarn_lang', value, url: base }]);
try {
  const page = context.pages()[0] ?? (await context.newPage());
  const scanPath = `/scan/${encodeURIComponent(scanKey)}`;
  const filePath = `${scanPath}/f/0`;
  const pages = [
    ['landing', '/'], ['login', '/login'], ['imprint', '/imprint'], ['dashboard', '/dashboard'],
    ['scans', '/dashboard/scans'], ['scan', scanPath], ['file', filePath], ['long-file', `${scanPath}/f/1`],
  ];
  const look = () =>
    page.evaluate(() => ({
      background: getComputedStyle(document.body).backgroundColor,
      overflow: document.documentElement.scrollWidth - document.documentElement.clientWidth,
      sidebar: document.querySelector('.sidebar')?.getBoundingClientRect().toJSON() ?? null,
    }));

  // Signed out, the landing page alone.
  for (const width of [360, 600, 1280]) {
    await page.setViewportSize({ width, height: 1000 });
    await page.goto(base + '/');
    const seen = await look();
    check(seen.overflow <= 0, `/ signed out at ${width}: ${seen.overflow}px wider than the window`);
  }

  await signIn(token);
  for (const lang of ['en', 'de']) {
    await language(lang);
    for (const width of [360, 600, 1280]) {
      await page.setViewportSize({ width, height: 1000 });
      for (const [name, path] of pages) {
        const where = `${path} in ${lang} at ${width}`;
        const response = await page.goto(base + path);
        check(response.status() === 200, `${where}: status ${response.status()}`);
        const seen = await look();
        check(seen.background === 'rgb(10, 10, 10)', `${where}: unstyled (${seen.background})`);
        check(seen.overflow <= 0, `${where}: ${seen.overflow}px wider than the window`);
        if (seen.sidebar && width <= 600) {
          check(seen.sidebar.height < 120 && seen.sidebar.width >= width - 20,
                `${where}: the sidebar is no top bar (${JSON.stringify(seen.sidebar)})`);
        } else if (seen.sidebar) {
          check(seen.sidebar.width < 300 && seen.sidebar.height >= 900,
                `${where}: the sidebar is not a column (${JSON.stringify(seen.sidebar)})`);
        }
        await page.screenshot({ path: join(shots, `${name}-${lang}-${width}.png`), fullPage: true });
      }

      // A scan row's level counts, its commit count and its age keep apart.
      await page.goto(base + '/dashboard/scans');
      const touching = await page.evaluate(() =>
        [...document.querySelectorAll('.scanrow')].filter((row) => {
          const mix = row.querySelector('.mix').getBoundingClientRect();
          const meta = row.querySelector('.sc-meta');
          const box = meta.getBoundingClientRect();
          const sameLine = mix.top < box.bottom && box.top < mix.bottom;
          return (sameLine && mix.right > box.left) || meta.scrollWidth > meta.clientWidth;
        }).length,
      );
      check(touching === 0, `/dashboard/scans in ${lang} at ${width}: ${touching} rows run their figures together`);

      // The worst function's text keeps a gap to the bottom of its panel (the line's own padding
      // below the text counts towards it).
      await page.goto(base + `${scanPath}/f/1`);
      const gap = await page.evaluate(() => {
        const line = [...document.querySelectorAll('.panel > .fsub')].at(-1);
        const panel = line.closest('.panel');
        return panel.getBoundingClientRect().bottom - line.getBoundingClientRect().bottom +
          parseFloat(getComputedStyle(line).paddingBottom);
      });
      check(gap >= 8, `the worst function line in ${lang} at ${width} is ${gap}px from its panel's border`);
    }
  }
  await language('en');

  // A new user's dashboard: on narrow windows the top bar keeps its height however short the page.
  await signIn(newcomerToken);
  for (const width of [360, 600]) {
    await page.setViewportSize({ width, height: 900 });
    await page.goto(base + '/dashboard');
    const seen = await look();
    check(seen.sidebar.height < 120, `an empty dashboard at ${width}: the top bar is ${seen.sidebar.height}px high`);
    await page.screenshot({ path: join(shots, `dashboard-empty-${width}.png`) });
  }
  await signIn(token);

  // Each label is nearer to its own field than to the field above it.
  await context.clearCookies();
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.goto(base + '/login');
  for (const form of ['#f-signin', '#f-create']) {
    if (form === '#f-create') await page.click('.tabs button:nth-child(2)');
    const gaps = await page.evaluate((selector) =>
      [...document.querySelectorAll(`${selector} > label`)].map((label) => {
        const box = label.getBoundingClientRect();
        const above = label.previousElementSibling?.getBoundingClientRect();
        const own = label.nextElementSibling.getBoundingClientRect();
        return { text: label.textContent, above: above ? box.top - above.bottom : Infinity, own: own.top - box.bottom };
      }), form);
    for (const g of gaps) check(g.own < g.above, `${form}: "${g.text}" is ${g.own}px from its field, ${g.above}px from the one above`);
    await page.screenshot({ path: join(shots, `login-${form.slice(3)}-1280.png`) });
  }
  await signIn(token);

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
