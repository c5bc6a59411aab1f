// The user's browser in the scripts/run tests: Debian's chromium, driven as a person would use it.
//   node scripted_browser.mjs sign-in URL NAME EMAIL PASSWORD STATE_FILE PICTURE
//     opens the sign-in page the desktop program asked for, creates an account there, confirms
//     that the desktop program may have it and keeps the browser's cookies in STATE_FILE; prints
//     the last page's heading
//   node scripted_browser.mjs scans BASE_URL STATE_FILE PICTURE
//     opens the website's scan list with those cookies; prints the key of each listed scan
// Exit code 1 with the reason on standard error when a step fails.
import { chromium } from 'playwright-core';

const [mode, ...args] = process.argv.slice(2);
const browser = await chromium.launch({
  executablePath: process.env.QUARN_CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: [
    '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
  ],
});
let failed = false;
try {
  if (mode === 'sign-in') {
    const [url, name, email, password, stateFile, picture] = args;
    const context = await browser.newContext({ viewport: { width: 1000, height: 800 } });
    const page = await context.newPage();
    await page.goto(url);
    await page.click('#t-create');
    const form = page.locator('#f-create');
    await form.locator('input[name=display_name]').fill(name);
    await form.locator('input[name=email]').fill(email);
    await form.locator('input[name=password]').fill(password);
    await Promise.all([page.waitForNavigation(), form.locator('button[type=submit]').click()]);
    const confirm = page.locator('form[action="/login/approve"] button[type=submit]');
    await Promise.all([page.waitForNavigation(), confirm.click()]);
    console.log((await page.locator('.big').first().innerText()).trim());
    await page.screenshot({ path: picture });
    await context.storageState({ path: stateFile });
  } else if (mode === 'scans') {
    const [base, stateFile, picture] = args;
    const context = await browser.newContext({
      storageState: stateFile,
      viewport: { width: 1280, height: 800 },
    });
    const page = await context.newPage();
    const response = await page.goto(base + '/dashboard/scans');
    if (!response.url().endsWith('/dashboard/scans')) throw new Error(`sent on to ${response.url()}`);
    await page.screenshot({ path: picture, fullPage: true });
    for (const href of await page.locator('a.scanrow').evaluateAll((rows) =>
      rows.map((row) => row.getAttribute('href')))) {
      console.log(decodeURIComponent(href.replace(/^\/scan\//, '')));
    }
  } else {
    throw new Error(`unknown mode ${mode}`);
  }
} catch (error) {
  console.error(error.message);
  failed = true;
} finally {
  await browser.close();
}
process.exit(failed ? 1 : 0);
