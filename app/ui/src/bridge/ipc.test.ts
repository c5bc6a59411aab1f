// The page's channel to the shell, against a stand-in for the web view's message handler.
import { beforeAll, beforeEach, expect, test } from 'vitest';

type Ipc = typeof import('./ipc');
let ipc: Ipc;
let sent: Record<string, unknown>[];
let answer: (message: Record<string, unknown>) => unknown;

beforeAll(async () => {
  const page = globalThis as unknown as Record<string, unknown>;
  page.window = page;
  page.webkit = {
    messageHandlers: {
      quarn: {
        postMessage: async (text: string) => {
          const message = JSON.parse(text);
          sent.push(message);
          return JSON.stringify(answer(message));
        },
      },
    },
  };
  ipc = await import('./ipc');
});

beforeEach(() => {
  sent = [];
  answer = () => ({ ok: true, value: null });
});

const deliver = (name: unknown, payload: unknown) =>
  (globalThis as unknown as { __quarnShellEvent: (n: unknown, p: unknown) => void }).__quarnShellEvent(name, payload);

test('a command sends its name and arguments and resolves with the value', async () => {
  answer = () => ({ ok: true, value: [{ id: '1' }] });
  await expect(ipc.invoke('list_scans')).resolves.toEqual([{ id: '1' }]);
  await ipc.invoke('load_scan', { id: '12' });
  expect(sent).toEqual([
    { command: 'list_scans', args: {} },
    { command: 'load_scan', args: { id: '12' } },
  ]);
});

test('a failed call rejects with the error text exactly as the shell gave it', async () => {
  answer = () => ({ ok: false, error: 'Could not write \'/x.md\': Permission denied' });
  await expect(ipc.invoke('save_markdown_report')).rejects.toBe("Could not write '/x.md': Permission denied");
  await expect(ipc.shellOp('window.set_title')).rejects.toBe("Could not write '/x.md': Permission denied");
  expect(sent[1]).toEqual({ op: 'window.set_title', args: {} });
});

test('the shell is asked for an event once, and told to stop when the last listener leaves', async () => {
  const seen: unknown[] = [];
  const stopFirst = await ipc.listen('analysis-progress', (p) => seen.push(['a', p]));
  const stopSecond = await ipc.listen('analysis-progress', (p) => seen.push(['b', p]));
  deliver('analysis-progress', '{"phase":"commits","current":250,"total":0}');
  deliver('window-focus', 'false');
  stopFirst();
  stopFirst();
  deliver('analysis-progress', '{"phase":"files","current":0,"total":0}');
  stopSecond();
  deliver('analysis-progress', '{"phase":"scoring","current":0,"total":0}');

  expect(seen).toEqual([
    ['a', { phase: 'commits', current: 250, total: 0 }],
    ['b', { phase: 'commits', current: 250, total: 0 }],
    ['b', { phase: 'files', current: 0, total: 0 }],
  ]);
  expect(sent).toEqual([
    { op: 'event.listen', args: { event: 'analysis-progress' } },
    { op: 'event.unlisten', args: { event: 'analysis-progress' } },
  ]);
});

test('a refused subscription leaves no listener behind', async () => {
  answer = () => ({ ok: false, error: '`event.listen` is not allowed for this page' });
  const seen: unknown[] = [];
  await expect(ipc.listen('window-resized', (p) => seen.push(p))).rejects.toBe(
    '`event.listen` is not allowed for this page',
  );
  answer = () => ({ ok: true, value: null });
  await ipc.listen('window-resized', (p) => seen.push(p));
  deliver('window-resized', 'null');
  expect(seen).toEqual([null]);
  expect(sent.filter((m) => m.op === 'event.listen')).toHaveLength(2);
});

test('failure values of every kind become the text the page shows', () => {
  expect(ipc.errorText('This scan is no longer stored.')).toBe('This scan is no longer stored.');
  expect(ipc.errorText(new Error('boom'))).toBe('boom');
  expect(ipc.errorText(42)).toBe('42');
});
