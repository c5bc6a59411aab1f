// How fast the report view shows a large Report in chromium: from the moment the page receives
// the answer of analyze_repo (as the shell delivers it, JSON text) to the first frame painted
// with every table row, or with the map; and from a click on another row to the frame with the
// new file in the detail pane. Uses the built page with the tests' stand-in shell.
//   bench/ui/run REPORT.json [--runs N]
// With QUARN_SCREENSHOT_DIR set, the first run also saves pictures of the list and the map.
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { FakeAppHost, type FakeApp } from '../../app/ui/e2e/support/fakeApp';
import { reportAnswers } from '../../app/ui/e2e/support/reportPage';
import { makeFile, makeReport } from '../../app/ui/e2e/support/reportFixture';

const args = process.argv.slice(2);
const reportPath = args.find((a) => !a.startsWith('--'));
const runsAt = args.indexOf('--runs');
const runs = runsAt >= 0 ? Number(args[runsAt + 1]) : 5;
if (!reportPath) throw new Error('usage: bench/ui/run REPORT.json [--runs N]');
const reportText = readFileSync(reportPath, 'utf8');
const files = (JSON.parse(reportText) as { files: unknown[] }).files.length;

// Delivers the held analyze_repo answer and resolves with the milliseconds until the frame in
// which `ready` first holds has been painted.
async function timeAnswer(app: FakeApp, ready: string): Promise<number> {
  return app.page.evaluate(
    ({ ready }) =>
      new Promise<number>((done) => {
        const fake = (window as any).__fake;
        const at = fake.state.held.findIndex((h: { name: string }) => h.name === 'analyze_repo');
        const [held] = fake.state.held.splice(at, 1);
        const check = new Function(`return (${ready})`) as () => boolean;
        const start = performance.now();
        held.settle((window as any).__benchEnvelope);
        const frame = () => {
          if (!check()) return requestAnimationFrame(frame);
          // The frame whose callbacks saw the rows is painted before the next task runs.
          setTimeout(() => done(performance.now() - start), 0);
        };
        requestAnimationFrame(frame);
      }),
    { ready },
  );
}

async function openLarge(app: FakeApp, ready: string): Promise<number> {
  await app.fake.answer('analyze_repo', 'hold');
  await app.page.getByRole('navigation').getByRole('button', { name: 'Open repository' }).click();
  await app.page.waitForFunction(() =>
    (window as any).__fake.state.held.some((h: { name: string }) => h.name === 'analyze_repo'),
  );
  return timeAnswer(app, ready);
}

function summary(label: string, values: number[]): string {
  const sorted = [...values].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  return `${label}: median ${median.toFixed(1)} ms, max ${sorted[sorted.length - 1].toFixed(1)} ms (${values.length} runs)`;
}

async function main() {
  const host = new FakeAppHost();
  await host.start();
  try {
    const list: number[] = [];
    const map: number[] = [];
    const select: number[] = [];
    for (let run = 0; run < runs; run++) {
      const app = await host.open(reportAnswers(), { width: 1280, height: 820 }, { realClock: true });
      await app.page.getByRole('navigation').getByRole('button', { name: 'Open repository' }).waitFor();
      await app.page.evaluate((text) => {
        (window as any).__benchEnvelope = `{"ok":true,"value":${text}}`;
      }, reportText);

      // The table is shown when its rows in view are drawn and it holds a row for every file.
      list.push(
        await openLarge(
          app,
          `document.querySelector('.file-table')?.getAttribute('aria-rowcount') === '${files + 1}' && document.querySelectorAll('.file-row').length > 10`,
        ),
      );

      const shots = run === 0 ? process.env.QUARN_SCREENSHOT_DIR : undefined;
      if (shots) mkdirSync(shots, { recursive: true });
      if (shots) await app.page.screenshot({ path: join(shots, 'bench-report-list.png') });

      // Selecting other files, at the top, in the middle and at the end of the table: from the
      // click to the painted frame showing the new path.
      for (const scroll of [0, 0.5, 1]) {
        await app.page.locator('.file-table-scroll').evaluate((e, at) => {
          e.scrollTop = at * (e.scrollHeight - e.clientHeight);
        }, scroll);
        await app.page.waitForTimeout(100);
        for (const rank of [3, 8]) {
          select.push(
            await app.page.evaluate(
              (rank) =>
                new Promise<number>((done) => {
                  const box = document.querySelector('.file-table-scroll')!.getBoundingClientRect();
                  const rows = [...document.querySelectorAll('.file-row')].filter(
                    (row) => row.getBoundingClientRect().top >= box.top + 30,
                  );
                  const target = rows[rank] as HTMLElement;
                  const path = target.querySelector('.path-cell')!.getAttribute('title');
                  const start = performance.now();
                  target.click();
                  const frame = () => {
                    if (document.querySelector('.detail-path')?.textContent !== path) return requestAnimationFrame(frame);
                    setTimeout(() => done(performance.now() - start), 0);
                  };
                  requestAnimationFrame(frame);
                }),
              rank,
            ),
          );
        }
      }

      // The map: switched on with a small report first, then the large one arrives.
      await app.fake.answer('analyze_repo', { value: makeReport([makeFile('a.c')]) });
      await app.page.getByRole('navigation').getByRole('button', { name: 'Open repository' }).click();
      await app.page.getByRole('button', { name: 'Map' }).click();
      await app.page.locator('.treemap-tile').first().waitFor();
      map.push(
        await openLarge(app, `document.querySelectorAll('.treemap-tile').length === ${Math.min(36, files)}`),
      );
      if (shots) await app.page.screenshot({ path: join(shots, 'bench-report-map.png') });
      await host.closePages();
    }
    console.log(`report of ${files} files, ${(reportText.length / 1e6).toFixed(1)} MB of JSON, 1280 × 820`);
    console.log(summary('answer to painted table', list));
    console.log(summary('answer to painted map', map));
    console.log(summary('click to painted detail pane', select));
  } finally {
    await host.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
