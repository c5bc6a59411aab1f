// A stand-in for the desktop shell inside the page, answering from a table: every command and
// shell operation gets the answer the test put there (a value, an error, a sequence, or held
// until released), and every call is recorded with the page's own clock. Unlike the store-backed
// stand-in of fakeShell.ts it needs no harness program, so the page's timers, dates and dialogs
// can be driven call by call.
import type { Page } from 'playwright-core';
import { TEST_PROFILE } from './accountService';
import type { ShellWindow } from './browser';

// One answer: a value, an error text, or held until released.
export type Answer = { value: unknown } | { error: string } | 'hold';

export interface Call {
  name: string;
  args: Record<string, unknown>;
  at: number;
}

export interface FakeConfig {
  // Sticky answers by command or operation name; a list is used up one by one, its last entry
  // then staying.
  answers: Record<string, Answer | Answer[]>;
}

export const PROFILE = TEST_PROFILE;

// Answers for a signed-in user with an empty scan history and a window that does nothing.
export function signedInAnswers(): Record<string, Answer | Answer[]> {
  return {
    auth_status: { value: { available: true, reason: null, googleEnabled: false } },
    auth_current_user: { value: PROFILE },
    list_scans: { value: [] },
    sync_scans: { value: null },
    'event.listen': { value: null },
    'event.unlisten': { value: null },
    'window.is_maximized': { value: false },
    'window.is_focused': { value: true },
  };
}

type Settled = { value?: unknown; error?: string };
interface Held {
  name: string;
  args: Record<string, unknown>;
  settle: (answer: string) => void;
}

// What the stand-in keeps in the page, under `window.__fake`.
export interface FakeWindow extends ShellWindow {
  __fake: {
    state: { calls: Call[]; answers: Record<string, unknown>; held: Held[] };
    answer(name: string, answer: unknown): void;
    release(name: string, answer: Settled): void;
    emit(name: string, payload: unknown): void;
  };
  __quarnShellEvent(name: string, payload: string): void;
}

// Runs in the page before its own scripts (serialised by Playwright: no outside references).
function installFakeShell(config: FakeConfig) {
  const page = window as unknown as FakeWindow;
  const state = {
    calls: [] as Call[],
    answers: config.answers as Record<string, unknown>,
    held: [] as Held[],
  };
  const envelope = (answer: Settled) =>
    JSON.stringify('error' in answer ? { ok: false, error: answer.error } : { ok: true, value: answer.value });
  const next = (name: string): unknown => {
    const entry = state.answers[name];
    if (Array.isArray(entry)) return entry.length > 1 ? entry.shift() : entry[0];
    return entry;
  };
  page.__fake = {
    state,
    answer(name: string, answer: unknown) {
      state.answers[name] = answer;
    },
    // Settles the oldest held call of that name.
    release(name: string, answer: Settled) {
      const at = state.held.findIndex((h) => h.name === name);
      if (at < 0) throw new Error(`no held ${name}`);
      const [held] = state.held.splice(at, 1);
      held.settle(envelope(answer));
    },
    emit(name: string, payload: unknown) {
      page.__quarnShellEvent(name, JSON.stringify(payload));
    },
  };
  page.webkit = {
    messageHandlers: {
      quarn: {
        postMessage(message: string): Promise<string> {
          const parsed = JSON.parse(message);
          const name: string = parsed.command ?? parsed.op;
          state.calls.push({ name, args: parsed.args ?? {}, at: Date.now() });
          const answer = next(name);
          if (answer === undefined) return Promise.resolve(envelope({ error: `no answer for ${name}` }));
          if (answer === 'hold') {
            return new Promise((settle) => state.held.push({ name, args: parsed.args ?? {}, settle }));
          }
          return Promise.resolve(envelope(answer as Settled));
        },
      },
    },
  };
}

export interface FakeShell {
  calls(name?: string): Promise<Call[]>;
  answer(name: string, answer: Answer | Answer[]): Promise<void>;
  release(name: string, answer: { value: unknown } | { error: string }): Promise<void>;
  emit(name: string, payload: unknown): Promise<void>;
}

export async function installFake(page: Page, config: FakeConfig): Promise<FakeShell> {
  await page.addInitScript(installFakeShell, config);
  return {
    calls: (name) =>
      page.evaluate(
        (only) => (window as unknown as FakeWindow).__fake.state.calls.filter((c) => only == null || c.name === only),
        name ?? null,
      ),
    answer: (name, answer) =>
      page.evaluate(([n, a]) => (window as unknown as FakeWindow).__fake.answer(n, a), [name, answer] as const),
    release: (name, answer) =>
      page.evaluate(([n, a]) => (window as unknown as FakeWindow).__fake.release(n, a), [name, answer] as const),
    emit: (name, payload) =>
      page.evaluate(([n, p]) => (window as unknown as FakeWindow).__fake.emit(n, p), [name, payload] as const),
  };
}
