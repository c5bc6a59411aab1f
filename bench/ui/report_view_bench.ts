// How fast the report view shows a large Report in chromium: from the moment the page receives
// the answer of analyze_repo (as the shell delivers it, JSON text) to the first frame painted
// with the table's rows in view, or with the map; and from a click on another row to the frame
// with the new file in the detail pane. Beside them, in the same page and run, the time the
// page's own JSON.parse takes for the same answer: the floor every answer pays. Uses the built
// page with the tests' stand-in shell.
//   bench/ui/run REPORT.json [--runs N] [--against UI_DIR]
// --against measures another checkout's interface (its app/ui folder, with its npm packages) in
// the same run, the two alternating run by run. With QUARN_SCREENSHOT_DIR set, the first run
// also saves pictures of the list and the map.
import { mkdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { FakeAppHost, type FakeApp } from '../../app/ui/e2e/support/fakeApp';
import { reportAnswers } from '../../app/ui/e2e/support/reportPage';
import { makeFile, makeReport } from '../../app/ui/e2e/support/reportFixture';
import type { FakeWindow } from '../../app/ui/e2e/support/stubShell';

const args = process.argv.slice(2);
const option = (name: string) => {
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : undefined;
};
const reportPath = args.find((a, i) => !a.startsWith('--') && !args[i - 1]?.startsWith('--'));
const runs = Number(option('--runs') ?? 5);
const against = option('--against');
if (!reportPath) throw new Error('usage: bench/ui/run REPORT.json [--runs N] [--against UI_DIR]');
const reportText = readFileSync(reportPath, 'utf8');
const files = (JSON.parse(reportText) as { files: unknown[] }).files.length;
const envelope = `{"ok":true,"value":${reportText}}`;

type BenchWindow = FakeWindow & { __benchEnvelope: string };

// Delivers the held analyze_repo answer and resolves with the milliseconds until the frame in
// which `ready` first holds has been painted.
async function timeAnswer(app: FakeApp, ready: string): Promise<number> {
  return app.page.evaluate(
    ({ ready }) =>
      new Promise<number>((done) => {
        const page = window as unknown as BenchWindow;
        const at = page.__fake.state.held.findIndex((h) => h.name === 'analyze_repo');
        const [held] = page.__fake.state.held.splice(at, 1);
        const check = new Function(`return (${ready})`) as () => boolean;
        const start = performance.now();
        held.settle(page.__benchEnvelope);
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
    (window as unknown as BenchWindow).__fake.state.held.some((h) => h.name === 'analyze_repo'),
  );
  return timeAnswer(app, ready);
}

// The page's own JSON.parse of the answer's text, the median of three.
function timeParse(app: FakeApp): Promise<number> {
  return app.page.evaluate(() => {
    const text = (window as unknown as BenchWindow).__benchEnvelope;
    const times: number[] = [];
    for (let i = 0; i < 3; i++) {
      const start = performance.now();
      JSON.parse(text);
      times.push(performance.now() - start);
    }
    return times.sort((a, b) => a - b)[1];
  });
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

interface Figures {
  parse: number[];
  list: number[];
  map: number[];
  select: number[];
}

// One run: the table, selections in it, and the map, each from a fresh page.
async function measure(host: FakeAppHost, figures: Figures, shots: string | undefined) {
  const app = await host.open(reportAnswers(), { width: 1280, height: 820 }, { realClock: true });
  await app.page.getByRole('navigation').getByRole('button', { name: 'Open repository' }).waitFor();
  await app.page.evaluate((text) => {
    (window as unknown as BenchWindow).__benchEnvelope = text;
  }, envelope);
  figures.parse.push(await timeParse(app));

  // The table is shown when it holds a row for every file and the rows in view are drawn.
  figures.list.push(
    await openLarge(
      app,
      `document.querySelector('[aria-rowcount]')?.getAttribute('aria-rowcount') === '${files + 1}' && document.querySelectorAll('.file-row').length > 10`,
    ),
  );
  if (shots) await app.page.screenshot({ path: join(shots, 'bench-report-list.png') });

  // Selecting other files, at the top, in the middle and at the end of the table: from the
  // click to the painted frame showing the new path.
  await app.page.locator('.detail-path').waitFor();
  for (const scroll of [0, 0.5, 1]) {
    const scroller = app.page.locator('.file-table-scroll');
    await scroller.evaluate((e, at) => {
      e.scrollTop = at * (e.scrollHeight - e.clientHeight);
    }, scroll);
    const bottom = await scroller.evaluate((e) => e.scrollTop + e.clientHeight);
    await app.page.waitForFunction(
      (bottom) => [...document.querySelectorAll('.file-row')].some((row) => (row as HTMLElement).offsetTop + 27 >= bottom),
      bottom,
    );
    for (const rank of [3, 8]) {
      figures.select.push(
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
  figures.map.push(
    await openLarge(app, `document.querySelectorAll('.treemap-tile').length === ${Math.min(36, files)}`),
  );
  if (shots) await app.page.screenshot({ path: join(shots, 'bench-report-map.png') });
  await host.closePages();
}

function report(label: string, figures: Figures) {
  const parse = median(figures.parse);
  const line = (what: string, values: number[]) => {
    const sorted = [...values].sort((a, b) => a - b);
    return `  ${what}: median ${median(values).toFixed(1)} ms (${(median(values) / parse).toFixed(2)}× the parse), max ${sorted[sorted.length - 1].toFixed(1)} ms (${values.length} runs)`;
  };
  console.log(`${label}`);
  console.log(`  JSON.parse of the answer in the page: median ${parse.toFixed(1)} ms (${figures.parse.length} runs)`);
  console.log(line('answer to painted table', figures.list));
  console.log(line('answer to painted map', figures.map));
  console.log(line('click to painted detail pane', figures.select));
}

async function main() {
  const hosts = [{ label: 'this interface', host: new FakeAppHost() }];
  if (against) hosts.push({ label: `the interface in ${resolve(against)}`, host: new FakeAppHost({ uiRoot: resolve(against) }) });
  const figures = hosts.map((): Figures => ({ parse: [], list: [], map: [], select: [] }));
  try {
    for (const { host } of hosts) await host.start();
    for (let run = 0; run < runs; run++) {
      for (let i = 0; i < hosts.length; i++) {
        const shots = run === 0 && i === 0 ? process.env.QUARN_SCREENSHOT_DIR : undefined;
        if (shots) mkdirSync(shots, { recursive: true });
        await measure(hosts[i].host, figures[i], shots);
      }
    }
    console.log(`report of ${files} files, ${(reportText.length / 1e6).toFixed(1)} MB of JSON, 1280 × 820`);
    hosts.forEach(({ label }, i) => report(label, figures[i]));
  } finally {
    for (const { host } of hosts) await host.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
