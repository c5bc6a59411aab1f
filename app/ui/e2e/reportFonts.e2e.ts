// The report view's fonts, laid out hidden while the overview is on the screen so that the
// first frame of an opened report finds them ready: the overview's faces and the hidden ones
// are every face the report view lays text out in (its table, map and detail pane), and nothing
// of the hidden ones can be seen.
import { afterAll, afterEach, beforeAll, expect, test } from 'vitest';
import { FakeAppHost, type FakeApp } from './support/fakeApp';
import { realisticReport } from './support/realisticReport';
import { reportAnswers, showReport } from './support/reportPage';
import { scan } from './support/scans';

const host = new FakeAppHost();
beforeAll(() => host.start());
afterAll(() => host.stop());
afterEach(() => host.closePages());

// The faces text is laid out in under `selector`, as the web engine tells them apart: family,
// size, weight, slant, numeric spacing, and whether the letters are spaced (which takes the
// ligatures out). Only elements that hold text of their own (or generated text) count.
function faces(app: FakeApp, selector: string): Promise<string[]> {
  return app.page.locator(selector).evaluateAll((all) => {
    const found = new Set<string>();
    for (const root of all) {
      for (const element of [root, ...root.querySelectorAll('*')]) {
        const own = [...element.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent!.trim() !== '');
        const generated = getComputedStyle(element, '::before').content !== 'none';
        if (!own && !generated) continue;
        const style = getComputedStyle(element, generated && !own ? '::before' : null);
        const spaced = style.letterSpacing !== 'normal' && parseFloat(style.letterSpacing) !== 0;
        found.add(
          [style.fontFamily, style.fontSize, style.fontWeight, style.fontStyle, style.fontVariantNumeric, spaced].join(' | '),
        );
      }
    }
    return [...found].sort();
  });
}

test("every face of the report view is laid out, unseen, before a report opens", async () => {
  const app = await host.open(reportAnswers({ list_scans: { value: [scan()] } }));
  const hidden = app.page.locator('.report-fonts');
  await hidden.waitFor({ state: 'attached' });
  expect(await hidden.isVisible()).toBe(false);
  expect(await hidden.evaluate((e) => e.getBoundingClientRect().width * e.getBoundingClientRect().height)).toBe(0);
  expect(await hidden.evaluate((e) => e.textContent)).toBe('');
  const ready = new Set(await faces(app, 'body'));

  await showReport(app, realisticReport());
  await app.page.locator('.detail-pane').waitFor();
  const used = await faces(app, '.report-view');
  await app.page.getByRole('button', { name: 'Map' }).click();
  await app.page.locator('.treemap-tile').first().waitFor();
  used.push(...(await faces(app, '.report-view')));

  expect([...new Set(used)].filter((face) => !ready.has(face))).toEqual([]);
});
