// The report view drawn once, unseen, while the overview is on the screen: laid out with rows
// in its table, out of sight and out of the accessibility tree, then taken away; a report
// opened afterwards is the only report view on the page.
import { afterAll, afterEach, beforeAll, expect, test } from 'vitest';
import { FakeAppHost } from './support/fakeApp';
import { realisticReport } from './support/realisticReport';
import { reportAnswers, showReport } from './support/reportPage';
import { scan } from './support/scans';

const host = new FakeAppHost();
beforeAll(() => host.start());
afterAll(() => host.stop());
afterEach(() => host.closePages());

interface Seen {
  visibility: string;
  ariaHidden: string | null;
  rows: number;
  tableHeight: number;
}

test('the report view is drawn once, unseen, on the overview and then taken away', async () => {
  const app = await host.open(reportAnswers({ list_scans: { value: [scan()] } }));
  // It is up for a frame or two: what it was is recorded as it comes, from the page's start.
  await app.page.addInitScript(() => {
    const seen: Seen[] = [];
    (window as unknown as { warmups: Seen[] }).warmups = seen;
    new MutationObserver((records) => {
      for (const record of records) {
        for (const node of record.addedNodes) {
          if (!(node instanceof HTMLElement) || !node.classList.contains('report-warmup')) continue;
          seen.push({
            visibility: getComputedStyle(node).visibility,
            ariaHidden: node.getAttribute('aria-hidden'),
            rows: node.querySelectorAll('.file-row').length,
            tableHeight: node.querySelector('.file-table')?.getBoundingClientRect().height ?? 0,
          });
        }
      }
    }).observe(document, { childList: true, subtree: true });
  });
  await app.page.reload();
  const warmups = () => app.page.evaluate(() => (window as unknown as { warmups: Seen[] }).warmups);
  await expect.poll(async () => (await warmups()).length).toBe(1);
  await expect.poll(() => app.page.locator('.report-warmup').count()).toBe(0);

  const [seen] = await warmups();
  expect(seen.visibility).toBe('hidden');
  expect(seen.ariaHidden).toBe('true');
  expect(seen.rows).toBeGreaterThan(10);
  expect(seen.tableHeight).toBeGreaterThan(0);

  await showReport(app, realisticReport());
  expect(await app.page.locator('.report-view').count()).toBe(1);
  expect(await warmups()).toHaveLength(1);
});
