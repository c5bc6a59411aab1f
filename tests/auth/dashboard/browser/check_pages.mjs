// Opens the website in Debian's chromium as a visitor would and checks what a person sees. Every
// page, signed out and in, in English and German, is swept through the widths from 320 to 1280
// pixels (every 20, each breakpoint and 1 pixel either side, and 768): the style sheet applies,
// the page says its language, nothing scrolls sideways (the page, the hotspot table, the
// landing page's sample table), no text runs out of its box, no name is cut short without a trace
// and nothing is cut with an ellipsis without a tooltip holding it whole, a path cut in a cell
// keeps its file name's end, the signed-in sidebar is a column on wide windows and a short top bar
// on narrow ones, the user menu opens inside the window, figures of a scan row keep apart and its
// level squares keep their size, a panel's last line keeps off its border, and the stacked hotspot
// table keeps every figure under its head and breaks no name in its tail. axe-core's rules judge
// every page at 1280 and 360 pixels (the settings dialog open, each tab; a refused sign-in and
// registration). Then: form labels sit by their own field; a focused field is plainly marked; the
// sign-in tabs and the settings tabs say which is selected and follow the arrows; a refused form
// is announced (an alert describing the field with the focus); a screen reader reads a scan row's
// counts by their severities and a file link's path whole; the user menu and the settings dialog
// work by mouse and by keyboard (the menu's arrows, Home and End, closing when the focus leaves it;
// the focus goes into the dialog, stays there and comes back); the language switch knows the page
// to come back to; the German hand-off page says so; text from a report shows as text; and
// invisible or control characters in names show as visible marks. Writes screenshots at 360, 768
// and 1280 pixels to look at.
// Usage: node check_pages.mjs JSON, the JSON holding base (the service's address), token (a
// session), scanKey, shots (a folder), newcomerToken (a session without scans), spoofKey (a scan
// whose names hold control characters), resetToken (a live reset link) and appState (a desktop
// sign-in waiting for the browser).
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { accessibilityFindings } from './accessibility.mjs';
import { cutPathFaults } from './cut_paths.mjs';
import { menuFaults, panelEndFaults, scanRowFaults, stackedTableFaults } from './panel_faults.mjs';
import { cutWithoutTooltip, namesCutShort, textOutsideBoxes } from './text_boxes.mjs';

const { base, token, scanKey, shots, newcomerToken, spoofKey, resetToken, appState } = JSON.parse(process.argv[2]);
const failures = [];
const check = (ok, what) => {
  if (!ok) failures.push(what);
};

// The widths a page is measured at: every breakpoint and one pixel either side, 768 (a tablet),
// and for the pages whose layout changes with the room (the landing page, and the dashboard, scan
// and file pages in German, whose texts are the longer) every 20 pixels from 320 to 1280 as well.
// The window's breakpoints, and where the content column's fall (its panels lay themselves out by
// its width: the window less a scroll bar of 15 pixels, the sidebar's 224 and 48 of padding above
// 720 pixels, 24 of padding at 720 and below): 660 at 699 and 947, 700 at 987, 780 at 1067.
const breakpoints = [360, 560, 640, 699, 720, 860, 947, 987, 1067];
const byWidth = (widths) => [...new Set(widths)].sort((a, b) => a - b);
const EDGES = byWidth([320, 768, 1280, ...breakpoints.flatMap((b) => [b - 1, b, b + 1])]);
const EVERY = byWidth([...EDGES, ...Array.from({ length: 49 }, (_, i) => 320 + 20 * i)]);
const SHOT_WIDTHS = new Set([360, 768, 1280]);
// Pages photographed to look at (every page when QUARN_PAGE_SHOTS is set): a screenshot of a
// whole page costs more than measuring it at every width.
const SHOT_PAGES = new Set(['landing-out', 'login', 'dashboard', 'scan', 'file', 'privacy']);
const photographed = (name) => !!process.env.QUARN_PAGE_SHOTS || SHOT_PAGES.has(name);
const AXE_WIDTHS = new Set([360, 1280]);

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
// Every measurement in one call: the page holds the functions from its first script on.
await context.addInitScript({
  content: `window.__quarnFaults = () => [...(${textOutsideBoxes})(8), ...(${namesCutShort})(8),
    ...(${cutWithoutTooltip})(), ...(${cutPathFaults})(), ...(${scanRowFaults})(), ...(${panelEndFaults})(),
    ...(${menuFaults})(), ...(${stackedTableFaults})()];`,
});
const signIn = (value) => context.addCookies([{ name: 'quarn_session', value, url: base }]);
const language = (value) => context.addCookies([{ name: 'quarn_lang', value, url: base }]);
try {
  const page = context.pages()[0] ?? (await context.newPage());
  const scanPath = `/scan/${encodeURIComponent(scanKey)}`;
  const filePath = `${scanPath}/f/0`;
  const spoofPath = `/scan/${encodeURIComponent(spoofKey)}`;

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
      lang: document.documentElement.lang,
      background: getComputedStyle(document.body).backgroundColor,
      overflow: document.documentElement.scrollWidth - document.documentElement.clientWidth,
      sidebar: document.querySelector('.sidebar')?.getBoundingClientRect().toJSON() ?? null,
      tableScroll: Math.max(0, ...[...document.querySelectorAll('.tablewrap, .shot')].map((t) => t.scrollWidth - t.clientWidth)),
      faults: window.__quarnFaults(),
    }));
  const axe = async (where, within) => {
    for (const finding of await accessibilityFindings(page, within)) check(false, `${where}: ${finding}`);
  };

  // One page through every width. `lang` is the page's language: German only for the pages that
  // have German texts.
  const sweep = async (name, path, lang, { widths = EDGES, judged = true } = {}) => {
    await page.setViewportSize({ width: 1280, height: 1000 });
    const response = await page.goto(base + path);
    check(response.status() === 200, `${path} in ${lang}: status ${response.status()}`);
    for (const width of widths) {
      const where = `${path} in ${lang} at ${width}`;
      await page.setViewportSize({ width, height: 1000 });
      const seen = await look();
      check(seen.lang === lang, `${where}: the page says its language is "${seen.lang}"`);
      check(seen.background === 'rgb(10, 10, 10)', `${where}: unstyled (${seen.background})`);
      check(seen.overflow <= 0, `${where}: ${seen.overflow}px wider than the window`);
      check(seen.tableScroll <= 0, `${where}: a table scrolls sideways by ${seen.tableScroll}px`);
      if (seen.sidebar && width <= 720) {
        check(seen.sidebar.height < 120 && seen.sidebar.width >= width - 20,
              `${where}: the sidebar is no top bar (${JSON.stringify(seen.sidebar)})`);
      } else if (seen.sidebar) {
        check(seen.sidebar.width < 300 && seen.sidebar.height >= 900,
              `${where}: the sidebar is not a column (${JSON.stringify(seen.sidebar)})`);
      }
      for (const fault of seen.faults) check(false, `${where}: ${fault}`);
      if (judged && AXE_WIDTHS.has(width)) await axe(where);
      if (photographed(name) && SHOT_WIDTHS.has(width)) {
        await wholePageShot(join(shots, `${name}-${lang}-${width}.png`));
      }
    }
  };

  // Signed out. The sign-in and reset pages are English whatever the language cookie says.
  for (const lang of ['en', 'de']) {
    await language(lang);
    for (const [name, path] of [['imprint', '/imprint'], ['privacy', '/privacy'], ['terms', '/terms']]) {
      await sweep(name, path, lang);
    }
  }
  const signedOut = [
    ['landing-out', '/'], ['login', '/login'], ['forgot', '/forgot'],
    ['reset', `/reset?token=${encodeURIComponent(resetToken)}`], ['expired', '/reset?token=spent'],
    ['message', '/login?state=lapsed'],
  ];
  for (const [name, path] of signedOut) {
    await language('de');
    await page.goto(base + path);
    const lang = await page.evaluate(() => document.documentElement.lang);
    check(lang === 'en', `${path} with a German visitor: the page says its language is "${lang}"`);
    await language('en');
    await sweep(name, path, 'en', { widths: name === 'landing-out' ? EVERY : EDGES });
  }
  // The registration form, and the notice after a reset request.
  for (const width of AXE_WIDTHS) {
    await page.setViewportSize({ width, height: 1000 });
    await page.goto(base + '/login');
    await page.click('#t-create');
    await axe(`/login's Create account at ${width}`);
  }
  await page.goto(base + '/forgot');
  await page.fill('input[name="email"]', 'someone@x.org');
  await page.click('button[type="submit"]');
  check(await page.isVisible('text=Check your inbox'), 'a reset request does not answer "Check your inbox"');
  for (const width of AXE_WIDTHS) {
    await page.setViewportSize({ width, height: 1000 });
    await axe(`the reset request's notice at ${width}`);
  }

  // Signed in.
  await signIn(token);
  for (const lang of ['en', 'de']) {
    await language(lang);
    for (const [name, path] of [
      ['dashboard', '/dashboard'], ['scans', '/dashboard/scans'], ['scan', scanPath], ['file', filePath],
      ['long-file', `${scanPath}/f/1`],
    ]) {
      await sweep(name, path, lang, { widths: lang === 'de' ? EVERY : EDGES });
    }
    // The same pages with marks in their names: axe has judged their kind above.
    if (lang === 'en') {
      await sweep('spoof-scan', spoofPath, lang, { judged: false });
      await sweep('spoof-file', `${spoofPath}/f/0`, lang, { judged: false });
    }
    // The settings dialog, open at each tab.
    for (const width of AXE_WIDTHS) {
      await page.setViewportSize({ width, height: 900 });
      await page.goto(base + '/dashboard');
      for (const tab of ['account', 'prefs', 'data']) {
        await page.evaluate((t) => window.quarnOpenSettings(t), tab);
        await axe(`the settings dialog's ${tab} tab in ${lang} at ${width}`, '#settings-modal');
      }
      if (width === 360) await page.screenshot({ path: join(shots, `settings-${lang}-360.png`) });
    }
  }
  await sweep('not-found', '/scan/missing', 'en');
  await language('en');
  await sweep('landing-in', '/', 'en');
  await sweep('signed-in-site', '/login', 'en');
  await sweep('approve', `/login?state=${encodeURIComponent(appState)}`, 'en');
  // The hand-off page speaks the visitor's language, and says which.
  await language('de');
  await page.goto(`${base}/login?state=${encodeURIComponent(appState)}`);
  const approveLang = await page.evaluate(() => document.documentElement.lang);
  check(approveLang === 'de', `the German hand-off page says its language is "${approveLang}"`);
  await language('en');
  // The "Signed in" page after handing the session to the desktop program, which would close itself.
  {
    const handOff = await context.newPage();
    await handOff.addInitScript(() => {
      window.close = () => {};
    });
    await handOff.goto(`${base}/login?state=${encodeURIComponent(appState)}`);
    await handOff.click('button[type="submit"]');
    check(await handOff.isVisible('text=You can close this tab'), 'approving does not answer "Signed in"');
    for (const width of AXE_WIDTHS) {
      await handOff.setViewportSize({ width, height: 900 });
      for (const finding of await accessibilityFindings(handOff)) check(false, `the hand-off's "Signed in" at ${width}: ${finding}`);
    }
    await handOff.close();
  }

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

  // Each label is nearer to its own field than to the field above it, and names it.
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
  await page.setViewportSize({ width: 360, height: 740 });
  await page.click('.tabs button:nth-child(1)');
  await page.screenshot({ path: join(shots, 'login-360.png') });
  await page.setViewportSize({ width: 1280, height: 900 });

  // A focused field is plainly marked: a whole ring of pixels around it changes clearly, not one
  // faint line (the caret is hidden in screenshots).
  await page.click('.tabs button:nth-child(2)');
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

  // The sign-in tabs say which is selected; the arrows move to the other and show its form.
  const loginTabs = () => page.evaluate(() => [...document.querySelectorAll('.tabs [role="tab"]')].map((t) =>
    `${t.id}:${t.getAttribute('aria-selected')}:${t === document.activeElement}:` +
    `${document.getElementById(t.getAttribute('aria-controls')).checkVisibility()}`));
  await page.goto(base + '/login');
  check(JSON.stringify(await loginTabs()) === '["t-signin:true:false:true","t-create:false:false:false"]',
        `the sign-in tabs read ${await loginTabs()}`);
  await page.focus('#t-signin');
  await page.keyboard.press('ArrowRight');
  check(JSON.stringify(await loginTabs()) === '["t-signin:false:false:false","t-create:true:true:true"]',
        `after the right arrow the sign-in tabs read ${await loginTabs()}`);
  await page.keyboard.press('ArrowLeft');
  check(JSON.stringify(await loginTabs()) === '["t-signin:true:true:true","t-create:false:false:false"]',
        `after the left arrow the sign-in tabs read ${await loginTabs()}`);

  // A refused sign-in or registration is announced: the error is an alert, and the focus is on
  // the shown form's address, which the error describes and which says it was refused. axe judges
  // the page with its error (the red on its tint).
  const refusal = () => page.evaluate(() => {
    const field = document.activeElement;
    const describedBy = (field.getAttribute('aria-describedby') ?? '').split(' ').filter(Boolean);
    return {
      focus: field.id,
      invalid: field.getAttribute('aria-invalid'),
      description: describedBy.map((id) => document.getElementById(id)?.textContent).join(' '),
      alert: document.querySelector('[role="alert"]')?.textContent ?? null,
      selected: document.querySelector('[role="tab"][aria-selected="true"]')?.id,
    };
  });
  const refusals = [
    ['#f-signin', 'wrong password', 'signin-email', 'Email or password is incorrect.', 't-signin'],
    ['#f-create', 'long enough1', 'create-email', 'An account with this email already exists. Sign in instead.', 't-create'],
  ];
  for (const [form, password, focus, error, selected] of refusals) {
    await page.goto(base + '/login');
    if (form === '#f-create') await page.click('#t-create');
    await page.fill(`${form} input[name="email"]`, 'ada@x.org');
    await page.fill(`${form} input[name="password"]`, password);
    await page.click(`${form} button[type="submit"]`);
    await page.waitForSelector('.err');
    const seen = await refusal();
    const wanted = { focus, invalid: 'true', description: error, alert: error, selected };
    check(JSON.stringify(seen) === JSON.stringify(wanted), `a refused ${form.slice(3)}: ${JSON.stringify(seen)}`);
    for (const width of AXE_WIDTHS) {
      await page.setViewportSize({ width, height: 900 });
      await axe(`a refused ${form.slice(3)} at ${width}`);
    }
    await page.setViewportSize({ width: 1280, height: 900 });
  }
  await page.screenshot({ path: join(shots, 'login-refused-1280.png') });
  await signIn(token);

  // What a screen reader reads of a scan row (each count by its severity) and of a file link
  // (its path whole, not the pieces a narrow cell cuts it into).
  await page.setViewportSize({ width: 768, height: 900 });
  const rows = {
    en: 'repo-1 main 1 critical, 3 high, 10 medium, 342 low, 12273 commits 1h ago',
    de: 'repo-1 main 1 kritisch, 3 hoch, 10 mittel, 342 niedrig, 12273 Commits vor 1 Std.',
  };
  for (const [lang, name] of Object.entries(rows)) {
    await language(lang);
    for (const path of ['/dashboard', '/dashboard/scans']) {
      await page.goto(base + path);
      check((await page.getByRole('link', { name, exact: true }).count()) === 1,
            `${path} in ${lang}: no row reads "${name}":\n${await page.locator('.scanlist').ariaSnapshot()}`);
    }
  }
  await language('en');
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.goto(base + scanPath);
  for (const path of ['src/verzeichnis_mit_einem_sehr_langen_namen/unterordner/erste_datei.rs', 'src/deep/folder/module_0.rs']) {
    check((await page.getByRole('link', { name: path, exact: true }).count()) === 1,
          `${scanPath}: no link reads "${path}":\n${(await page.locator('.files').ariaSnapshot()).slice(0, 600)}`);
  }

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

  // The same by keyboard alone, on a phone's width and a desktop's.
  const focusedIn = (selector) => page.evaluate((s) => !!document.activeElement?.closest(s), selector);
  const focusedIs = (selector) => page.evaluate((s) => !!document.activeElement?.matches(s), selector);
  for (const width of [360, 1280]) {
    await page.setViewportSize({ width, height: 800 });
    await page.goto(`${base}/dashboard`);
    // The user menu is a menu: Enter opens it on its first item; the arrows, Home and End move
    // within it, round at its ends; Escape closes it and gives the focus back to the user button.
    const menuItem = () => page.evaluate(() =>
      [...document.querySelectorAll('#umenu [role="menuitem"]')].indexOf(document.activeElement));
    const expanded = () => page.getAttribute('.suser', 'aria-expanded');
    await page.focus('.suser');
    await page.keyboard.press('Enter');
    check(await menuOpen() && (await expanded()) === 'true', `at ${width}: Enter on the user button does not open the menu`);
    check((await menuItem()) === 0, `at ${width}: the menu opened by Enter does not take the focus to its first item`);
    for (const [key, item] of [['ArrowDown', 1], ['ArrowDown', 2], ['ArrowDown', 0], ['ArrowUp', 2], ['Home', 0], ['End', 2]]) {
      await page.keyboard.press(key);
      const at = await menuItem();
      check(at === item, `at ${width}: ${key} in the menu goes to item ${at}, not ${item}`);
    }
    await page.keyboard.press('Escape');
    check(!(await menuOpen()) && (await expanded()) === 'false', `at ${width}: Escape does not close the menu`);
    check(await focusedIs('.suser'), `at ${width}: Escape leaves the focus off the user button, in the closed menu`);
    await page.keyboard.press('Space');
    check(!(await page.isVisible('#settings-modal .modal')), `at ${width}: Space after Escape opens the settings`);
    if (await menuOpen()) await page.keyboard.press('Escape');
    await page.keyboard.press('ArrowUp');
    check((await menuItem()) === 2, `at ${width}: the up arrow on the user button does not open the menu on its last item`);
    // Tab leaves the menu, which closes: what the focus comes to is not under it.
    await page.keyboard.press('Tab');
    check(!(await menuOpen()) && (await expanded()) === 'false', `at ${width}: Tab out of the menu leaves it open`);
    const seen = await page.evaluate(() => {
      const focused = document.activeElement;
      const box = focused.getBoundingClientRect();
      const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      return { outside: !focused.closest('.suserwrap'), shown: !!top && (focused.contains(top) || top.contains(focused)) };
    });
    check(seen.outside && seen.shown, `at ${width}: after Tab out of the menu the focus is ${JSON.stringify(seen)}`);

    // Open Settings from the menu by keyboard: the focus goes into the dialog.
    await page.focus('.suser');
    await page.keyboard.press('Enter');
    await page.keyboard.press('ArrowDown');  // Language, then Settings
    check(await focusedIs('#umenu button:nth-of-type(2)'), `at ${width}: the down arrow does not reach Settings`);
    await page.keyboard.press('Enter');
    check(await page.isVisible('#pane-account'), `at ${width}: Enter on Settings does not open the dialog`);
    check(await focusedIn('#settings-modal .modal'), `at ${width}: opening the dialog leaves the focus outside it`);
    // The tabs say which is selected; the arrows move along them and select the one they come to.
    const tabs = () => page.evaluate(() => [...document.querySelectorAll('.mtab')].map((t) =>
      `${t.getAttribute('data-tab')}:${t.getAttribute('role')}:${t.getAttribute('aria-selected')}:${t === document.activeElement}:` +
      `${document.getElementById(t.getAttribute('aria-controls'))?.checkVisibility() ?? 'none'}`));
    const selected = (tab) => ['account', 'prefs', 'data'].map((t) => `${t}:tab:${t === tab}:${t === tab}:${t === tab}`);
    check(JSON.stringify(await tabs()) === JSON.stringify(selected('account')), `at ${width}: the tabs read ${await tabs()}`);
    for (const [key, tab] of [['ArrowDown', 'prefs'], ['ArrowDown', 'data'], ['ArrowDown', 'account'], ['ArrowUp', 'data'],
                              ['Home', 'account'], ['End', 'data'], ['ArrowLeft', 'prefs'], ['Home', 'account']]) {
      await page.keyboard.press(key);
      const now = await tabs();
      check(JSON.stringify(now) === JSON.stringify(selected(tab)), `at ${width}: after ${key} the tabs read ${now}`);
    }
    // Tab and Shift+Tab go round inside the dialog, past its last and first stops.
    const stops = await page.evaluate(() => [...document.querySelectorAll(
      '#settings-modal .modal button, #settings-modal .modal a[href], #settings-modal .modal input:not([type=hidden])')]
      .filter((e) => e.getClientRects().length > 0).length);
    for (let i = 0; i <= stops; ++i) {
      await page.keyboard.press('Tab');
      check(await focusedIn('#settings-modal .modal'), `at ${width}: Tab ${i + 1} leaves the open dialog`);
    }
    for (let i = 0; i <= stops; ++i) {
      await page.keyboard.press('Shift+Tab');
      check(await focusedIn('#settings-modal .modal'), `at ${width}: Shift+Tab ${i + 1} leaves the open dialog`);
    }
    // Its fields are reached and typed into by keyboard.
    await page.focus('#pane-account input[name="display_name"]');
    await page.keyboard.press('Tab');
    check(await focusedIs('#pane-account button[type="submit"]'), `at ${width}: Tab from the name does not reach Save`);
    await page.keyboard.press('Escape');
    check(!(await page.isVisible('#settings-modal .modal')), `at ${width}: Escape does not close the dialog`);
    check(await focusedIs('.suser'), `at ${width}: closing the dialog does not give the focus back to the user button`);
    // Opened from elsewhere and closed by its close button, it gives the focus back there.
    await page.evaluate(() => document.querySelector('.navitem.active').focus());
    await page.evaluate(() => window.quarnOpenSettings('data'));
    check(await focusedIs('.mtab[data-tab="data"]'), `at ${width}: the dialog opened at Your data does not focus its tab`);
    await page.focus('.modal-x');
    await page.keyboard.press('Enter');
    check(await focusedIs('.navitem.active'), `at ${width}: the close button does not give the focus back to what opened the dialog`);
  }

  // Text from a report is text.
  await page.setViewportSize({ width: 1280, height: 900 });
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
        // What the eye reads: the words for assistive technology alone are left out.
        texts: selectors.map((selector) => {
          const element = document.querySelector(selector)?.cloneNode(true);
          element?.querySelectorAll('.spoken').forEach((spoken) => spoken.remove());
          return element?.textContent;
        }),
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
} catch (error) {
  failures.push(`stopped: ${error.message.split('\n')[0]}`);
} finally {
  await context.close();
  rmSync(profile, { recursive: true, force: true });
}

if (failures.length > 0) {
  for (const f of failures) console.error(`FAIL ${f}`);
  process.exit(1);
}
console.log('pages look right; screenshots in ' + shots);
