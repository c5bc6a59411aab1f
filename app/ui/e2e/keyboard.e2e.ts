// The window by keyboard alone: the order of Tab and its way round, the page keys in a long table
// and its keyboard row kept in view when the window is made smaller, the map's card for the
// focused tile, Escape, Ctrl+A that selects only in a field, and the detail pane that starts at
// its top for another file.
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import { FakeAppHost } from './support/fakeApp';
import { keyboardRow, nextStop, tabFromTop } from './support/keys';
import { makeFile, makeReport } from './support/reportFixture';
import { reportAnswers, showReport } from './support/reportPage';
import { scan } from './support/scans';
import { signedInAnswers } from './support/stubShell';
import { eventually } from './support/wait';

const host = new FakeAppHost();
beforeAll(() => host.start());
afterAll(() => host.stop());
afterEach(() => host.closePages());

// The names of the Tab stops from the top of the page until the focus leaves it.
async function tabStops(page: Page): Promise<string[]> {
  await tabFromTop(page);
  const names: string[] = [];
  for (let stop = await nextStop(page); stop && names.length < 60; stop = await nextStop(page)) names.push(stop.label);
  return names;
}

describe('Tab order', () => {
  test('"Sign in" is the first stop, and the window buttons come after the page\'s own controls', async () => {
    const gate = await host.open({ ...signedInAnswers(), auth_current_user: { value: null } });
    await gate.page.getByRole('button', { name: 'Sign in' }).waitFor();
    await gate.page.locator('.window-controls').waitFor();
    expect(await tabStops(gate.page)).toEqual(['Sign in', 'Minimize', 'Maximize', 'Close']);

    const app = await host.open(signedInAnswers());
    await app.page.getByRole('navigation').waitFor();
    await app.page.locator('.window-controls').waitFor();
    const stops = await tabStops(app.page);
    expect(stops[0]).toBe('Quarn Trovik');
    expect(stops.slice(-4)).toEqual(['Account', 'Minimize', 'Maximize', 'Close']);
  });

  test('the focus goes round: Tab on the last control comes to the first, Shift+Tab on the first to the last', async () => {
    const app = await host.open({ ...signedInAnswers(), auth_current_user: { value: null } });
    const { page } = app;
    await page.getByRole('button', { name: 'Sign in' }).waitFor();
    await page.locator('.window-controls').waitFor();
    const focused = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent);
    await page.getByRole('button', { name: 'Close' }).focus();
    await page.keyboard.press('Tab');
    expect(await focused()).toBe('Sign in');
    await page.keyboard.press('Shift+Tab');
    expect(await focused()).toBe('Close');
    // Between the ends the keys go their own way.
    await page.keyboard.press('Shift+Tab');
    expect(await focused()).toBe('Maximize');
  });
});

describe('a long table', () => {
  test('PageDown, PageUp, Home and End move the keyboard row, and the arrows go on from where it is', async () => {
    const files = Array.from({ length: 300 }, (_, i) => makeFile(`src/file${i}.c`, { riskScore: 99 - i / 4, severity: 'low' }));
    const app = await host.open(reportAnswers());
    await showReport(app, makeReport(files));
    const { page } = app;
    const press = async (key: string) => {
      await page.keyboard.press(key);
      const row = await eventually(() => keyboardRow(page), (now) => now != null && now.inView, `the row after ${key}`);
      return row!;
    };

    await page.locator('.file-table-scroll').focus();
    expect(await keyboardRow(page)).toMatchObject({ rank: 1, inView: true });
    const down = (await press('PageDown')).rank;
    expect(down).toBeGreaterThan(10);
    expect((await press('ArrowDown')).rank).toBe(down + 1);
    expect((await press('PageDown')).rank).toBe(2 * down);
    expect((await press('PageUp')).rank).toBe(down + 1);
    expect((await press('End')).rank).toBe(300);
    expect((await press('PageDown')).rank).toBe(300);
    expect((await press('ArrowUp')).rank).toBe(299);
    expect((await press('Home')).rank).toBe(1);
    expect(await page.locator('.file-table-scroll').evaluate((e) => e.scrollTop)).toBe(0);
    expect((await press('PageUp')).rank).toBe(1);

    // The window made smaller keeps the keyboard row in view, without a key.
    await press('End');
    await page.setViewportSize({ width: 900, height: 600 });
    await eventually(() => keyboardRow(page), (row) => row?.rank === 300 && row.inView, 'the last row after the resize');
    await page.keyboard.press('Enter');
    await eventually(() => page.locator('.detail-path').textContent(), (path) => path === 'src/file299.c', 'Enter opens the last row');
  });
});

test('Ctrl+A selects the text of the field it is pressed in, and nothing outside a field', async () => {
  const app = await host.open(reportAnswers({ list_scans: { value: [scan()] } }));
  await showReport(app, makeReport([makeFile('src/a.c'), makeFile('src/b.c')]));
  const { page } = app;
  const selected = () => page.evaluate(() => window.getSelection()!.toString());

  await page.locator('.file-table-scroll').focus();
  await page.keyboard.press('Control+A');
  expect(await selected()).toBe('');
  await page.locator('.report-repo').click();
  await page.keyboard.press('Control+A');
  expect(await selected()).toBe('');

  await page.getByRole('button', { name: '← Scans' }).click();
  const filter = page.getByPlaceholder('Filter repositories…');
  await filter.fill('some words');
  await page.keyboard.press('Control+A');
  expect(await filter.evaluate((field: HTMLInputElement) => [field.selectionStart, field.selectionEnd])).toEqual([0, 10]);
});

describe('the map and Escape', () => {
  test('a tile reached by Tab shows its card; Escape puts the card away until the focus moves on', async () => {
    const files = [makeFile('src/big.c', { changes: 90 }), makeFile('lib/middle.c', { changes: 50 }), makeFile('small.c', { changes: 20 })];
    const app = await host.open(reportAnswers());
    await showReport(app, makeReport(files));
    const { page } = app;
    await page.mouse.move(1, 1);
    await page.getByRole('button', { name: 'Map', exact: true }).click();
    const card = page.locator('.treemap-card-path');

    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('title'))).toMatch(/^src\/big\.c — /);
    expect(await card.textContent()).toBe('src/big.c');
    await page.keyboard.press('Tab');
    expect(await card.textContent()).toBe('lib/middle.c');
    await page.keyboard.press('Escape');
    await card.waitFor({ state: 'detached' });
    await page.keyboard.press('Tab');
    expect(await card.textContent()).toBe('small.c');
    // Leaving the map leaves no card behind.
    await page.keyboard.press('Tab');
    await card.waitFor({ state: 'detached' });
  });

  test('Escape closes the error panel and shows the overview', async () => {
    const app = await host.open({ ...reportAnswers(), is_git_repo: { value: false } });
    await app.page.getByRole('navigation').getByRole('button', { name: 'Open repository' }).click();
    const panel = app.page.getByRole('alert');
    await panel.waitFor();
    await app.page.keyboard.press('Escape');
    await panel.waitFor({ state: 'detached' });
    await app.page.getByText('Find the files that slow your project down.').waitFor();
    expect(await app.page.getByRole('button', { name: 'Overview', exact: true }).getAttribute('aria-current')).toBe('page');
  });
});

test('the detail pane starts at the top, with the name, for every file it shows', async () => {
  const reasons = Array.from({ length: 40 }, (_, i) => ({ kind: 'churn', text: `Reason number ${i}.`, impact: 0.5 }));
  const files = [makeFile('src/first.c', { reasons }), makeFile('src/second.c', { reasons })];
  const app = await host.open(reportAnswers(), { width: 900, height: 600 });
  await showReport(app, makeReport(files));
  const pane = app.page.locator('.detail-pane');
  await pane.evaluate((e) => (e.scrollTop = e.scrollHeight));
  expect(await pane.evaluate((e) => e.scrollTop)).toBeGreaterThan(300);

  await app.page.locator('.file-row', { hasText: 'src/second.c' }).click();
  await eventually(() => app.page.locator('.detail-path').textContent(), (path) => path === 'src/second.c', 'the second file');
  expect(await pane.evaluate((e) => e.scrollTop)).toBe(0);
  expect(await app.page.locator('.detail-path').isVisible()).toBe(true);
});
