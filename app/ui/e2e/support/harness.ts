// Starts the UI test harness with a fresh data folder and steers its fake shell.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { TEST_TOKEN } from './accountService';

export interface Harness {
  url: string;
  dataDir: string;
  scriptDialog(answer: string | null): Promise<void>;
  setFocused(focused: boolean): Promise<void>;
  emit(event: string, payload: unknown): Promise<void>;
  hold(held: boolean): Promise<void>;
  log(): Promise<{ operations: string[]; dialogs: Record<string, unknown>[] }>;
  stop(): Promise<void>;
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
    log: async () => (await fetch(url + '/harness/log')).json(),
    stop: async () => {
      const exited = new Promise((resolve) => child.once('exit', resolve));
      child.stdin!.end();
      await exited;
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}
