// The page with a stand-in for the window's message channel, answering the program's commands
// from a small in-page store: the scan history (list, delete, clear), a signed-in user, an update
// answer. Commands named in `hold` wait until the test answers them. The page's clock is fixed,
// so times like "5m ago" come out the same on every run.
import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll } from 'vitest';
import type { AuthStatus, ScanEntry, UpdateStatus, UserProfile } from '../../src/app/records';
import { openBrowser, type Browser } from './browser';
import { startHarness, type Harness } from './harness';

export interface FakeConfig {
  scans?: ScanEntry[];
  user?: UserProfile | null;
  authStatus?: AuthStatus;
  // An UpdateStatus, or the text check_for_update fails with.
  update?: UpdateStatus | string;
  // Commands that stay unanswered until the test answers them.
  hold?: string[];
  // Commands that fail with the given text.
  fail?: Record<string, string>;
  // Answers longer than this many characters come as the window's shell sends them: a notice of
  // their parts, then each part when asked for; parts other than the first and the last wait
  // until the test lets them go (releaseParts). A report is cut only between its files and where
  // their list ends, and the notice says how many files each part holds. 0: every answer whole.
  partChars?: number;
}

export interface Call {
  command: string;
  args: Record<string, unknown>;
}

export interface FakeShell {
  page: Page;
  calls(command?: string): Promise<Call[]>;
  answer(command: string, value: unknown): Promise<void>;
  fail(command: string, error: string): Promise<void>;
  releaseParts(): Promise<void>;
  close(): Promise<void>;
}

export const PROFILE: UserProfile = {
  id: 7,
  email: 'river.stone@example.com',
  displayName: 'river   stone',
  provider: 'local',
  avatarUrl: null,
};

// Runs in the page before its own scripts.
function installChannel(config: Required<FakeConfig>) {
  type Held = { answer(value: unknown): void; fail(error: string): void };
  const fake = {
    scans: config.scans,
    calls: [] as { command: string; args: Record<string, unknown> }[],
    held: {} as Record<string, Held[]>,
    answers: [] as string[][],
    details: [] as (string[] | undefined)[],
    heldParts: [] as (() => void)[],
  };
  (window as unknown as { __fake: typeof fake }).__fake = fake;
  const size = config.partChars;
  // The envelope of a report cut between its files: each part at least `size` long but for the
  // last file's, then the list's "]" and what follows it. When every file has details, the parts
  // between the ends hold their files' heads (the members before "factors"), and their details
  // are handed over apart when asked for, as the window does.
  const betweenFiles = (value: { files: Record<string, unknown>[] }) => {
    const around = JSON.stringify({ ok: true, value: { ...value, files: [] } });
    const list = around.indexOf('"files":[]') + '"files":['.length;
    const records = value.files.map((file, i) => JSON.stringify(file) + (i < value.files.length - 1 ? ',' : ''));
    const groups: number[][] = [[]];
    let length = list;
    records.forEach((record, i) => {
      if (length >= size) {
        groups.push([]);
        length = 0;
      }
      groups[groups.length - 1].push(i);
      length += record.length;
    });
    const heads = groups.length > 1 && value.files.every((file) => 'factors' in file);
    const headsFirst = (group: number[]) => {
      const split = group.map((i) => {
        const entries = Object.entries(value.files[i]);
        const at = entries.findIndex(([key]) => key === 'factors');
        return [Object.fromEntries(entries.slice(0, at)), Object.fromEntries(entries.slice(at))];
      });
      return [0, 1].map((side) => split.map((pair) => JSON.stringify(pair[side])).join(','));
    };
    const halves = groups.map((group, g) => (heads && g > 0 ? headsFirst(group) : null));
    const parts = groups.map(
      (group, g) => halves[g]?.[0] ?? (g === 0 ? around.slice(0, list) : '') + group.map((i) => records[i]).join(''),
    );
    parts.push(around.slice(list));
    const details = heads ? [...halves.map((pair) => pair?.[1] ?? ''), ''] : undefined;
    return { parts, details, elements: [...groups.map((group) => group.length), 0], heads };
  };
  const inParts = (envelope: string, value: unknown) => {
    if (!size || envelope.length <= size) return envelope;
    const files = (value as { files?: unknown } | null)?.files;
    const cut = Array.isArray(files)
      ? betweenFiles(value as { files: Record<string, unknown>[] })
      : { parts: Array.from({ length: Math.ceil(envelope.length / size) }, (_, i) => envelope.slice(i * size, (i + 1) * size)) };
    fake.answers.push(cut.parts);
    fake.details.push('details' in cut ? cut.details : undefined);
    return JSON.stringify({
      parts: cut.parts.length,
      answer: fake.answers.length,
      ...('elements' in cut ? { elements: cut.elements, ...(cut.heads ? { heads: true } : {}) } : {}),
    });
  };
  const ok = (value: unknown) =>
    inParts(JSON.stringify({ ok: true, value: value === undefined ? null : value }), value);
  const failed = (error: string) => JSON.stringify({ ok: false, error });

  const shellOps: Record<string, unknown> = {
    'event.listen': null,
    'event.unlisten': null,
    'window.is_maximized': false,
    'window.is_focused': true,
  };
  const commands: Record<string, (args: Record<string, unknown>) => unknown> = {
    auth_status: () => config.authStatus,
    auth_current_user: () => config.user,
    sync_scans: () => null,
    list_scans: () => fake.scans,
    delete_scan: (args) => {
      fake.scans = fake.scans.filter((entry) => entry.id !== args.id);
      return null;
    },
    clear_scans: () => {
      fake.scans = [];
      return null;
    },
    check_for_update: () => {
      if (typeof config.update === 'string') throw config.update;
      return config.update;
    },
    auth_logout: () => null,
  };

  const postMessage = async (text: string): Promise<string> => {
    const message = JSON.parse(text) as {
      op?: string;
      command?: string;
      args: Record<string, unknown>;
      answerPart?: { answer: number; index: number; details?: boolean };
    };
    if (message.answerPart) {
      const { answer, index, details } = message.answerPart;
      const parts = fake.answers[answer - 1];
      if (details) {
        // Recorded as a call, so that a test sees which details the page asked for.
        fake.calls.push({ command: 'answerPart.details', args: { answer, index } });
        return fake.details[answer - 1]?.[index] ?? '';
      }
      const part = parts[index];
      if (index === 0 || index === parts.length - 1) return part;
      return new Promise((resolve) => fake.heldParts.push(() => resolve(part)));
    }
    if (message.op !== undefined) return ok(shellOps[message.op] ?? null);
    const command = message.command!;
    fake.calls.push({ command, args: message.args });
    if (config.hold.includes(command)) {
      return new Promise((resolve) => {
        (fake.held[command] ??= []).push({ answer: (value) => resolve(ok(value)), fail: (error) => resolve(failed(error)) });
      });
    }
    if (command in config.fail) return failed(config.fail[command]);
    const body = commands[command];
    if (!body) return failed(`unknown command ${command}`);
    try {
      return ok(body(message.args));
    } catch (error) {
      return failed(String(error));
    }
  };
  (window as unknown as { webkit: unknown }).webkit = { messageHandlers: { quarn: { postMessage } } };
}

// Opens the interface in a new page of the browser with the stand-in channel; `now` is the
// page's fixed time in Unix seconds.
export async function openFakeShell(
  context: BrowserContext,
  url: string,
  now: number,
  config: FakeConfig = {},
): Promise<FakeShell> {
  const full: Required<FakeConfig> = {
    scans: config.scans ?? [],
    user: config.user === undefined ? PROFILE : config.user,
    authStatus: config.authStatus ?? { available: true, reason: null, googleEnabled: false },
    update: config.update ?? { currentVersion: '0.1.0', available: null, notes: '', configured: false },
    hold: config.hold ?? [],
    fail: config.fail ?? {},
    partChars: config.partChars ?? 0,
  };
  const page = await context.newPage();
  await page.clock.setFixedTime(now * 1000);
  await page.addInitScript(installChannel, full);
  await page.goto(url);

  const settle = (command: string, how: 'answer' | 'fail', value: unknown) =>
    page.waitForFunction(
      ([name, way, v]) => {
        type Held = { answer(x: unknown): void; fail(x: unknown): void };
        const held = (window as unknown as { __fake: { held: Record<string, Held[]> } }).__fake.held;
        const waiting = held[name as string]?.shift();
        if (!waiting) return false;
        waiting[way as 'answer' | 'fail'](v);
        return true;
      },
      [command, how, value] as const,
    );
  return {
    page,
    calls: async (command) => {
      const all = await page.evaluate(() => (window as unknown as { __fake: { calls: Call[] } }).__fake.calls);
      return command ? all.filter((call) => call.command === command) : all;
    },
    answer: async (command, value) => void (await settle(command, 'answer', value)),
    fail: async (command, error) => void (await settle(command, 'fail', error)),
    releaseParts: () =>
      page.evaluate(() => {
        const fake = (window as unknown as { __fake: { heldParts: (() => void)[] } }).__fake;
        for (const release of fake.heldParts.splice(0)) release();
      }),
    close: () => page.close(),
  };
}

// For a test file: the UI test harness serving the embedded pages, one browser for all its
// tests, and a way to open the interface with the stand-in channel at the fixed time `now`. The
// stand-in answers every command, so the harness's own channel and program stay unused.
export function fakeShellSuite(
  now: number,
  size?: { width: number; height: number },
  options: { scrollbars?: boolean } = {},
) {
  let harness: Harness;
  let browser: Browser;
  beforeAll(async () => {
    harness = await startHarness({ accountUrl: 'http://127.0.0.1:9', signedIn: false });
    browser = await openBrowser(size, options);
  });
  afterAll(async () => {
    await browser?.close();
    await harness?.stop();
  });
  return { open: (config: FakeConfig = {}) => openFakeShell(browser.context, harness.url, now, config) };
}
