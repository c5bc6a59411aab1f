// A whole journey in chromium against the real dispatcher on the harness: a repository made for
// the test is opened through the folder dialog, analysed, a file is selected, its structure is
// analysed, and the report is exported as Markdown.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, test } from 'vitest';
import { startAccountService, type AccountService } from './support/accountService';
import { openBrowser, type Browser, type ShellWindow } from './support/browser';
import { makeRepository } from './support/gitRepo';
import { openButton, startHarness, type Harness } from './support/harness';

let account: AccountService;
let harness: Harness;
let browser: Browser;
let repo: string;
let out: string;

// Three versions of a C file whose functions change at different times, and a header.
const parser = (n: number) =>
  `int parse_header(int x) {\n  if (x > ${n}) return 1;\n  return 0;\n}\n\n` +
  `int parse_body(int y) {\n  for (int i = 0; i < y; i++) {\n    if (i == ${n * 2}) return i;\n  }\n  return -1;\n}\n`;

beforeAll(async () => {
  account = await startAccountService();
  harness = await startHarness({ accountUrl: account.url, signedIn: true });
  browser = await openBrowser();
  repo = makeRepository({
    'parser.c': [parser(1), parser(2), parser(3), parser(4)],
    'parser.h': ['int parse_header(int);\n', 'int parse_header(int);\nint parse_body(int);\n'],
    'util.c': ['int one(void) { return 1; }\n', 'int one(void) { return 1; }\nint two(void) { return 2; }\n'],
  });
  out = mkdtempSync(join(tmpdir(), 'quarn-export-'));
});
afterAll(async () => {
  await browser?.close();
  await harness?.stop();
  await account?.close();
  rmSync(repo, { recursive: true, force: true });
  rmSync(out, { recursive: true, force: true });
});

test('open a repository, select a file, analyse its structure, export the report', async () => {
  const { page } = browser;
  // Every message between the page and the program, with its answer, as it went over the wire.
  const wire: { command?: string; args?: Record<string, unknown>; answer: { ok: boolean; value?: unknown } }[] = [];
  await page.route('**/harness/ipc', async (route) => {
    const response = await route.fetch();
    const body = await response.text();
    wire.push({ ...JSON.parse(route.request().postData() ?? '{}'), answer: JSON.parse(body) });
    await route.fulfill({ response, body });
  });
  const answered = (command: string) => wire.filter((m) => m.command === command);

  await page.goto(harness.url);
  await openButton(page).waitFor();
  await harness.openRepository(page, repo, { held: true });
  await harness.hold(false);

  await page.locator('.report-view').waitFor({ timeout: 30_000 });
  const [analysis] = answered('analyze_repo');
  expect(analysis.args).toEqual({ path: repo, options: { codeOnly: true } });
  const report = analysis.answer.value as { files: { path: string }[]; repoPath: string };
  const paths = report.files.map((f) => f.path);
  expect([...paths].sort()).toEqual(['parser.c', 'parser.h', 'util.c']);
  expect(await page.locator('.report-repo').textContent()).toBe(repo);
  expect(await page.locator('.file-row .path-cell').allTextContents()).toEqual(paths);

  // The first file is selected; another one is chosen.
  expect(await page.locator('.detail-path').textContent()).toBe(paths[0]);
  await page.locator('.file-row', { hasText: 'parser.c' }).click();
  expect(await page.locator('.detail-path').textContent()).toBe('parser.c');

  await page.getByRole('button', { name: 'Analyse structure' }).click();
  await page.locator('.structure-result').waitFor({ timeout: 30_000 });
  const [structure] = answered('analyze_structure');
  expect(structure.args).toEqual({ repoPath: report.repoPath, file: 'parser.c' });
  const split = structure.answer.value as { commitsAnalyzed: number; entitiesTracked: number };
  expect(await page.locator('.structure-counts').textContent()).toBe(
    `${split.commitsAnalyzed} commits · ${split.entitiesTracked} units`,
  );
  expect(split.commitsAnalyzed).toBeGreaterThan(0);

  const target = join(out, 'report.md');
  await harness.scriptDialog(target);
  await page.getByRole('button', { name: 'Export' }).click();
  await page.getByRole('button', { name: 'Saved' }).waitFor();
  const [save] = answered('save_markdown_report');
  expect(save.answer).toEqual({ ok: true, value: null });
  // The page sends the report exactly as the analysis answered it.
  expect(save.args).toEqual({ report: analysis.answer.value, path: target });
  const exported = readFileSync(target, 'utf8');
  expect(exported).toContain('parser.c');

  // The same Report rendered by the command itself, from the page's channel, to another file.
  const again = join(out, 'again.md');
  const direct = await page.evaluate(
    async ([value, path]) =>
      JSON.parse(
        await (window as unknown as ShellWindow).webkit.messageHandlers.quarn.postMessage(
          JSON.stringify({ command: 'save_markdown_report', args: { report: value, path } }),
        ),
      ),
    [analysis.answer.value, again] as const,
  );
  expect(direct).toEqual({ ok: true, value: null });
  expect(exported).toBe(readFileSync(again, 'utf8'));
  const dialogs = (await harness.log()).dialogs;
  expect(dialogs[dialogs.length - 1]).toEqual({
    title: 'Save report',
    defaultPath: `${repo.split('/').pop()}-hotspots.md`,
    filters: [{ name: 'Markdown', extensions: ['md'] }],
  });
});
