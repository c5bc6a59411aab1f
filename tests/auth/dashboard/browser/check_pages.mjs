// Opens the website in Debian's chromium as a visitor would and checks what a person sees: the
// style sheet applies, no page scrolls sideways at 360, 600 and 1280 pixels in English or German
// (long names included), nor does the hotspot table; no text runs out of its box and no name is
// cut short without a trace; the signed-in sidebar is a column on wide windows and a short top
// bar on narrow ones; figures of a scan row keep apart and its level squares keep their size; the
// worst function stays off its panel's border; form labels sit by their own field; a focused
// field is plainly marked; the user menu and the settings dialog open, switch tabs and close; the
// language switch knows the page to come back to; text from a report shows as text; and
// invisible or control characters in names show as visible marks. Writes screenshots to look at.
// Usage: node check_pages.mjs BASE_URL SESSION_TOKEN SCAN_KEY SCREENSHOT_DIR NEWCOMER_TOKEN
//        SPOOF_SCAN_KEY APP_STATE (a pending desktop sign-in: its confirmation page is checked too)
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { namesCutShort, textOutsideBoxes } from './text_boxes.mjs';

const [base, token, scanKey, shots, newcomerToken, spoofKey, appState] = process.argv.slice(2);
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
  const spoofPath = `/scan/${encodeURIComponent(spoofKey)}`;
  const pages = [
    ['landing', '/'], ['login', '/login'], ['imprint', '/imprint'], ['privacy', '/privacy'],
    ['terms', '/terms'], ['dashboard', '/dashboard'], ['scans', '/dashboard/scans'],
    ['scan', scanPath], ['file', filePath], ['long-file', `${scanPath}/f/1`],
    ['spoof-scan', spoofPath], ['spoof-file', `${spoofPath}/f/0`],
    ['approve-app', `/login?state=${appState}`],
  ];
  // The whole page in a window as tall as the page: a full-page capture of a page with a scroll
  // bar lays it out without one and then cuts the bar's width off its right side.
  const wholePageShot = async (path) => {
    const size = page.viewportSize();
    const height = await page.evaluate(() => document.documentElement.scrollHeight);
    await page.setViewportSize({ width: size.width, height: Math.max(height, size.height) });
    await page.screenshot({ path });
    await page.setViewportSize(size);
  };
  const look = () =>
    page.evaluate(() => ({
      background: getComputedStyle(document.body).backgroundColor,
      overflow: document.documentElement.scrollWidth - document.documentElement.clientWidth,
      sidebar: document.querySelector('.sidebar')?.getBoundingClientRect().toJSON() ?? null,
      tableScroll: Math.max(0, ...[...document.querySelectorAll('.tablewrap')].map((t) => t.scrollWidth - t.clientWidth)),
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
        check(seen.tableScroll <= 0, `${where}: the hotspot table scrolls sideways by ${seen.tableScroll}px`);
        if (seen.sidebar && width <= 600) {
          check(seen.sidebar.height < 120 && seen.sidebar.width >= width - 20,
                `${where}: the sidebar is no top bar (${JSON.stringify(seen.sidebar)})`);
        } else if (seen.sidebar) {
          check(seen.sidebar.width < 300 && seen.sidebar.height >= 900,
                `${where}: the sidebar is not a column (${JSON.stringify(seen.sidebar)})`);
        }
        for (const outside of await page.evaluate(textOutsideBoxes, 8)) check(false, `${where}: ${outside}`);
        for (const cut of await page.evaluate(namesCutShort, 8)) check(false, `${where}: ${cut}`);
        await wholePageShot(join(shots, `${name}-${lang}-${width}.png`));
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
      const squares = await page.evaluate(() =>
        [...document.querySelectorAll('.scanrow .mix .sw i')].map((i) => i.getBoundingClientRect())
          .filter((r) => r.width < 7 || r.height < 7).length);
      check(squares === 0, `/dashboard/scans in ${lang} at ${width}: ${squares} level squares shrank below 7px`);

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

  // A focused field is plainly marked: a whole ring of pixels around it changes clearly, not one
  // faint line (the caret is hidden in screenshots).
  const field = page.locator('#f-create input[name="password"]');
  const around = await field.boundingBox();
  const clip = { x: around.x - 4, y: around.y - 4, width: around.width + 8, height: around.height + 8 };
  const unfocused = await page.screenshot({ clip });
  await field.focus();
  const focused = await page.screenshot({ clip });
  await page.screenshot({ path: join(shots, 'login-focus-1280.png'), clip });
  const changed = await page.evaluate(async ([a, b]) => {
    const pixels = async (b64) => {
      const bitmap = await createImageBitmap(new Blob([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))]));
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const g = canvas.getContext('2d');
      g.drawImage(bitmap, 0, 0);
      return g.getImageData(0, 0, bitmap.width, bitmap.height).data;
    };
    const [p, q] = await Promise.all([pixels(a), pixels(b)]);
    let n = 0;
    for (let i = 0; i < p.length; i += 4) {
      if (Math.max(Math.abs(p[i] - q[i]), Math.abs(p[i + 1] - q[i + 1]), Math.abs(p[i + 2] - q[i + 2])) >= 64) ++n;
    }
    return n;
  }, [unfocused.toString('base64'), focused.toString('base64')]);
  const ring = 2 * (Math.round(around.width) + Math.round(around.height));
  check(changed >= ring, `focusing a field changes ${changed} pixels clearly, less than a ring of ${ring}`);
  await signIn(token);

  // The user menu and the settings dialog, as a person clicks them.
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.goto(`${base}/dashboard?from=check`);
  const menuOpen = () => page.evaluate(() => document.getElementById('umenu').classList.contains('open'));
  check(!(await menuOpen()), 'the user menu starts open');
  await page.click('.suser');
  check(await menuOpen(), 'a click on the user does not open the menu');
  // Shown once its fade-in has ended.
  const menuShown = await page.evaluate(async () => {
    const menu = document.getElementById('umenu');
    await Promise.all(menu.getAnimations().map((a) => a.finished));
    const s = getComputedStyle(menu);
    return s.visibility === 'visible' && s.opacity === '1';
  });
  check(menuShown, 'the open menu is not visible');
  await page.click('.topbar h1');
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
  // A point of the backdrop beside the dialog.
  const backdrop = await page.locator('#settings-modal').boundingBox();
  const dialog = await page.locator('#settings-modal .modal').boundingBox();
  const beside = { x: (dialog.x - backdrop.x) / 2, y: (dialog.y - backdrop.y) / 2 };
  check(await page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.id === 'settings-modal',
                            { x: backdrop.x + beside.x, y: backdrop.y + beside.y }),
        'the point beside the dialog is not the backdrop');
  await page.locator('#settings-modal').click({ position: beside });
  check(!(await page.isVisible('#settings-modal .modal')), 'a click on the backdrop does not close the dialog');

  // Text from a report is text.
  await page.goto(base + filePath);
  const shown = await page.evaluate(() => ({
    ran: window.__quarnInjected === true,
    title: document.querySelector('.topbar h1').textContent,
  }));
  check(!shown.ran, 'markup from a report ran as a script');
  check(shown.title.includes('<'), `the file name is not shown as text: ${shown.title}`);

  // Invisible and control characters in names show as marks in a muted style, wherever a name is
  // shown; the document title carries the marks as text.
  const marks = async (path, expected) => {
    await page.goto(base + path);
    const { title, ...texts } = expected;
    const seen = await page.evaluate((selectors) => {
      // eslint-disable-next-line no-control-regex -- control characters are what it looks for
      const raw = /[\u0000-\u001f\u007f-\u009f\u200b-\u200f\u202a-\u202e\u2066-\u2069\ufeff]/;
      const hidden = [];
      const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (node.parentElement.tagName !== 'SCRIPT' && node.data.trim() && raw.test(node.data)) {
          hidden.push(JSON.stringify(node.data.slice(0, 40)));
        }
      }
      return {
        hidden,
        plainMarks: [...document.querySelectorAll('.ctrl')].filter((m) => {
          const [own, around] = [getComputedStyle(m), getComputedStyle(m.parentElement)];
          return own.color === around.color && own.backgroundColor === around.backgroundColor;
        }).length,
        title: document.title,
        texts: selectors.map((selector) => document.querySelector(selector)?.textContent),
      };
    }, Object.keys(texts));
    check(seen.hidden.length === 0, `${path}: raw invisible characters shown: ${seen.hidden.join(', ')}`);
    check(seen.plainMarks === 0, `${path}: ${seen.plainMarks} marks look like the name around them`);
    if (title) check(seen.title.startsWith(title), `${path}: the title reads ${JSON.stringify(seen.title)}`);
    Object.entries(texts).forEach(([selector, text], i) =>
      check(seen.texts[i] === text, `${path}: ${selector} reads ${JSON.stringify(seen.texts[i])}`));
  };
  const spoofRepo = 'tools⟨U+200E⟩';
  const spoofBranch = 'fix⟨U+202E⟩gnp.js⟨U+0009⟩main⟨U+000A⟩';
  await marks('/dashboard', { [`.rn[title="${spoofRepo}"]`]: spoofRepo });
  await marks('/dashboard/scans', {
    [`a[href="${spoofPath}"] .nm`]: spoofRepo,
    [`a[href="${spoofPath}"] .branch`]: spoofBranch,
  });
  await marks(spoofPath, {
    '.topbar h1': spoofRepo, title: spoofRepo, '.scanhead .branch': spoofBranch,
    '.path2': '/home/ada/src/⟨U+202E⟩tools',
    '.frow:nth-child(1) td.path': 'src⟨U+200E⟩/evil⟨U+202E⟩gnp.js',
    '.frow:nth-child(2) td.path': 'docs/line⟨U+000A⟩break⟨U+0009⟩and⟨U+200E⟩mark.md',
  });
  await marks(`${spoofPath}/f/0`, {
    '.topbar h1': 'evil⟨U+202E⟩gnp.js', title: 'evil⟨U+202E⟩gnp.js', '.back': `← ${spoofRepo}`,
    '.path2': 'src⟨U+200E⟩/evil⟨U+202E⟩gnp.js',
    '.fsub b[style*="--dim"]': 'run⟨U+202E⟩tset⟨U+000A⟩()',
    '.fsub b:nth-of-type(2)': 'Mallory⟨U+202E⟩ <m@x.org>',
    '.panel:has(.fbars) + .panel .cp': 'docs/line⟨U+000A⟩break⟨U+0009⟩and⟨U+200E⟩mark.md',
    '.panel:has(.fbars) + .panel + .panel .cp': 'eve⟨U+200E⟩⟨U+0009⟩<e@x.org>',
  });
} finally {
  await context.close();
  rmSync(profile, { recursive: true, force: true });
}

if (failures.length > 0) {
  for (const f of failures) console.error(`FAIL ${f}`);
  process.exit(1);
}
console.log('pages look right; screenshots in ' + shots);
