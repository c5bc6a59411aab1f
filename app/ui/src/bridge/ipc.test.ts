// The page's channel to the shell, against a stand-in for the web view's message handler.
import { beforeAll, beforeEach, expect, test } from 'vitest';

type Ipc = typeof import('./ipc');
let ipc: Ipc;
let sent: Record<string, unknown>[];
let answer: (message: Record<string, unknown>) => unknown;
// Answers with this text as it stands, when set (the window's notices and parts are no envelopes).
let answerText: ((message: Record<string, unknown>) => Promise<string>) | null;

beforeAll(async () => {
  const page = globalThis as unknown as Record<string, unknown>;
  page.window = page;
  page.webkit = {
    messageHandlers: {
      quarn: {
        postMessage: async (text: string) => {
          const message = JSON.parse(text);
          sent.push(message);
          if (answerText) return answerText(message);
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
  answerText = null;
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

test('a long answer announced in parts is asked for part by part and read as one envelope', async () => {
  const value = { repoPath: '/w/ä"\\', files: Array.from({ length: 40 }, (_, i) => ({ path: `src/f${i}.c` })) };
  const envelope = JSON.stringify({ ok: true, value }).replace(/[^ -~]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);
  const size = 100;
  const count = Math.ceil(envelope.length / size);
  answerText = async (message) => {
    if (message.command === 'load_scan') return `{"parts":${count},"answer":7}`;
    const { answer: id, index } = message.answerPart as { answer: number; index: number };
    expect(id).toBe(7);
    // Later parts answer first: the page joins them by their place, not by their arrival.
    await new Promise((done) => setTimeout(done, (count - index) * 2));
    return envelope.slice(index * size, (index + 1) * size);
  };
  await expect(ipc.invoke('load_scan', { id: '1' })).resolves.toEqual(value);
  expect(sent[0]).toEqual({ command: 'load_scan', args: { id: '1' } });
  expect(sent.slice(1)).toEqual(Array.from({ length: count }, (_, index) => ({ answerPart: { answer: 7, index } })));

  // A failure in parts is a failure all the same.
  answerText = async (message) =>
    message.command ? '{"parts":1,"answer":8}' : '{"ok":false,"error":"Stored scan is unreadable: x"}';
  await expect(ipc.invoke('load_scan', { id: '2' })).rejects.toBe('Stored scan is unreadable: x');
});

test('a caller that draws early gets the first and last part; the rest is asked for once a frame is painted and the next begun', async () => {
  const value = { files: Array.from({ length: 30 }, (_, i) => ({ path: `src/f${i}.c` })), durationMs: 5 };
  const envelope = JSON.stringify({ ok: true, value });
  const size = 100;
  const count = Math.ceil(envelope.length / size);
  const events: string[] = [];
  const page = globalThis as unknown as Record<string, unknown>;
  page.requestAnimationFrame = (frame: () => void) => setTimeout(() => {
    events.push('frame');
    frame();
  }, 0);
  answerText = async (message) => {
    if (message.command === 'load_scan') return `{"parts":${count},"answer":9}`;
    const { index } = message.answerPart as { answer: number; index: number };
    if (index !== 0 && index !== count - 1) events.push(`ask ${index}`);
    return envelope.slice(index * size, (index + 1) * size);
  };
  const read = ipc.invokeWithEnds('load_scan', { id: '1' }, (ends) => {
    events.push('early');
    expect(ends).toEqual({ first: envelope.slice(0, size), last: envelope.slice((count - 1) * size) });
  });
  await expect(read.then((v) => (events.push('whole'), v))).resolves.toEqual(value);
  const middle = Array.from({ length: count - 2 }, (_, i) => `ask ${i + 1}`);
  expect(events).toEqual(['early', 'frame', 'frame', ...middle, 'whole']);
  const asked = sent.slice(1).map((m) => (m.answerPart as { index: number }).index);
  expect(asked).toEqual([count - 1, ...Array.from({ length: count - 1 }, (_, i) => i)]);

  // An answer that comes whole has no early look.
  events.length = 0;
  answerText = null;
  answer = () => ({ ok: true, value: 1 });
  await expect(ipc.invokeWithEnds('load_scan', { id: '2' }, () => events.push('early'))).resolves.toBe(1);
  expect(events).toEqual([]);
});
