// Starts the UI test harness with a fresh data folder and steers its fake shell.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import type { Locator, Page } from 'playwright-core';
import { TEST_TOKEN } from './accountService';

export interface Harness {
  url: string;
  dataDir: string;
  scriptDialog(answer: string | null): Promise<void>;
  setFocused(focused: boolean): Promise<void>;
  emit(event: string, payload: unknown): Promise<void>;
  hold(held: boolean): Promise<void>;
  // The folder dialog answered with `path` (null: cancelled), then the navigation's "Open
  // repository" pressed; `held`: the analysis waits until hold(false), and this returns once its
  // progress view shows.
  openRepository(page: Page, path: string | null, options?: { held?: boolean }): Promise<void>;
  log(): Promise<{ operations: string[]; dialogs: Record<string, unknown>[] }>;
  stop(): Promise<void>;
}

// The navigation's "Open repository" button.
export function openButton(page: Page): Locator {
  return page.getByRole('navigation').getByRole('button', { name: 'Open repository' });
}

export async function startHarness(options: { accountUrl: string; signedIn: boolean }): Promise<Harness> {
  const program = process.env.QUARN_UI_HARNESS;
  if (!program) throw new Error('QUARN_UI_HARNESS names the harness program');
  const dataDir = mkdtempSync(join(tmpdir(), 'quarn-ui-'));
  if (options.signedIn) writeFileSync(join(dataDir, 'session.token'), TEST_TOKEN, { mode: 0o600 });

  const child: ChildProcess = spawn(program, [dataDir], {
    env: {
      ...process.env,
      QUARN_SERVER_URL: options.accountUrl,
      // The harness ends by leaving its threads behind; their memory is not a leak.
      ASAN_OPTIONS: `${process.env.ASAN_OPTIONS ?? ''}:detect_leaks=0`,
    },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const url = await new Promise<string>((resolve, reject) => {
    const lines = createInterface({ input: child.stdout! });
    lines.once('line', (line) => {
      const match = /^listening (http:\/\/\S+)$/.exec(line);
      if (match) resolve(match[1]);
      else reject(new Error(`unexpected harness output: ${line}`));
    });
    child.once('exit', (code) => reject(new Error(`harness ended with ${code}`)));
  });

  const post = async (path: string, body: unknown) => {
    const response = await fetch(url + path, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify(body),
    });
    if (!response.ok) throw new Error(`${path}: ${response.status}`);
  };
  return {
    url,
    dataDir,
    scriptDialog: (answer) => post('/harness/dialog', { answer }),
    setFocused: (focused) => post('/harness/focus', { focused }),
    emit: (event, payload) => post('/harness/emit', { event, payload }),
    hold: (held) => post('/harness/hold', { hold: held }),
    openRepository: async (page, path, options = {}) => {
      if (options.held) await post('/harness/hold', { hold: true });
      await post('/harness/dialog', { answer: path });
      await openButton(page).click();
      if (options.held) await page.locator('.progress-view').waitFor();
    },
    log: async () => (await fetch(url + '/harness/log')).json(),
    stop: async () => {
      const exited = new Promise((resolve) => child.once('exit', resolve));
      child.stdin!.end();
      await exited;
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}
