// The page's channel to the shell, against a stand-in for the web view's message handler.
import { beforeAll, beforeEach, expect, test } from 'vitest';
import type { ListPart } from './ipc';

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

// What the stand-in shells were asked for and what the readers were given, in order.
let events: string[];
beforeEach(() => {
  events = [];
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

// A value with one long list, cut as the shell cuts it: only where an element begins, and once
// more where the list ends; `sizes` says how many elements each part between holds.
function listAnswer(sizes: number[]) {
  const items = Array.from({ length: sizes.reduce((a, b) => a + b, 0) }, (_, i) => ({ path: `src/ä${i}.c` }));
  const escape = (text: string) => text.replace(/[^ -~]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);
  const texts = items.map((item) => escape(JSON.stringify(item)));
  const parts = [`{"ok":true,"value":{"name":"x","files":[`];
  let at = 0;
  for (const size of sizes) {
    parts[parts.length - 1] += texts.slice(at, at + size).map((t, i) => (at + i < texts.length - 1 ? t + ',' : t)).join('');
    parts.push('');
    at += size;
  }
  parts[parts.length - 1] = '],"count":3}}';
  return { value: { name: 'x', files: items, count: 3 }, parts, elements: [...sizes, 0] };
}

// With `withEnds`, the first and the last part come with the notice, as the window sends them;
// with `heads`, the notice says the parts between hold only their elements' heads, and the
// details of part I are "details I".
const partsShell = (parts: string[], elements: number[] | null, withEnds = false, heads = false) => async (message: Record<string, unknown>) => {
  if (message.command) {
    const notice = { parts: parts.length, answer: 9, ...(elements ? { elements } : {}), ...(heads ? { heads } : {}) };
    if (!withEnds) return JSON.stringify(notice);
    const [first, last] = [parts[0], parts[parts.length - 1]];
    return `${JSON.stringify({ ...notice, ends: [first.length, last.length] })}\n${first}${last}`;
  }
  const { index, details } = message.answerPart as { index: number; details?: boolean };
  events.push(`ask ${index}${details ? ' details' : ''}`);
  return details ? `details ${index}` : parts[index];
};

// A reader that records what it is given and gives the value the parts make.
function recordingReader(events: string[], fail?: string, seen: ListPart[] = []) {
  let value: { name: string; files: unknown[]; count: number } | null = null;
  return {
    ends(first: ListPart, last: ListPart, total: number) {
      events.push(`ends ${first.elements} ${last.elements} ${total}`);
      if (fail === 'ends') throw new Error('not a list');
      const at = first.text.indexOf('[') + 1;
      value = JSON.parse(first.text.slice(0, at) + last.text);
      value!.files.push(...JSON.parse(`[${first.text.slice(at).replace(/,$/, '')}]`));
    },
    next(part: ListPart) {
      events.push(`next ${part.elements}${part.heads ? ' heads' : ''}`);
      seen.push(part);
      if (fail === 'next') throw new Error('cut wrong');
      if (fail === 'abandon') throw ipc.ABANDONED;
      value!.files.push(...JSON.parse(`[${part.text.replace(/,$/, '')}]`));
    },
    value: () => (fail === 'value' ? undefined : value),
  };
}

test('a long answer cut between the elements of its list is read part by part as the parts arrive', async () => {
  const { value, parts, elements } = listAnswer([3, 4, 2, 5]);
  answerText = partsShell(parts, elements);
  await expect(ipc.invokeList('load_scan', { id: '1' }, recordingReader(events))).resolves.toEqual(value);
  // Every part is asked for at once, the ends first; the reader gets the ends with the count of
  // elements in all, and the others in order.
  expect(events).toEqual(['ask 0', 'ask 4', 'ask 1', 'ask 2', 'ask 3', 'ends 3 0 14', 'next 4', 'next 2', 'next 5']);
});

test('the ends that come with the notice are not asked for; read whole or part by part, the value is the same', async () => {
  const { value, parts, elements } = listAnswer([3, 4, 2, 5]);
  answerText = partsShell(parts, elements, true);
  await expect(ipc.invokeList('load_scan', { id: '1' }, recordingReader(events))).resolves.toEqual(value);
  expect(events).toEqual(['ask 1', 'ask 2', 'ask 3', 'ends 3 0 14', 'next 4', 'next 2', 'next 5']);
  // Without a reader the parts are joined, the ends taken from the notice.
  events.length = 0;
  answerText = partsShell(parts, elements, true);
  await expect(ipc.invoke('load_scan', { id: '1' })).resolves.toEqual(value);
  expect(events).toEqual(['ask 1', 'ask 2', 'ask 3']);
  // Ends whose lengths do not add up are not trusted: every part is asked for.
  events.length = 0;
  answerText = async (message) =>
    message.command
      ? `${JSON.stringify({ parts: parts.length, answer: 9, ends: [1, 1] })}\nxyz`
      : partsShell(parts, null)(message);
  await expect(ipc.invoke('load_scan', { id: '1' })).resolves.toEqual(value);
  expect(events).toEqual(['ask 0', 'ask 1', 'ask 2', 'ask 3', 'ask 4']);
});

test('a reader that cannot read the parts has the answer read whole; one that gives up ends the call', async () => {
  const { value, parts, elements } = listAnswer([2, 2, 2]);
  for (const fail of ['ends', 'next', 'value']) {
    answerText = partsShell(parts, elements);
    await expect(ipc.invokeList('load_scan', { id: '1' }, recordingReader([], fail)), fail).resolves.toEqual(value);
  }
  answerText = partsShell(parts, elements);
  await expect(ipc.invokeList('load_scan', { id: '1' }, recordingReader([], 'abandon'))).rejects.toBe(ipc.ABANDONED);

  // Parts cut anywhere, an answer that comes whole: the reader is not asked.
  const steps: string[] = [];
  answerText = partsShell([parts.join('').slice(0, 50), parts.join('').slice(50)], null);
  await expect(ipc.invokeList('load_scan', { id: '1' }, recordingReader(steps))).resolves.toEqual(value);
  answerText = null;
  answer = () => ({ ok: true, value: 1 });
  await expect(ipc.invokeList('load_scan', { id: '2' }, recordingReader(steps))).resolves.toBe(1);
  expect(steps).toEqual([]);
});

test('parts that hold heads reach the reader so marked, with what asks for their details; when it cannot read them, the call fails', async () => {
  const { value, parts, elements } = listAnswer([2, 2, 2]);
  answerText = partsShell(parts, elements, true, true);
  const seen: ListPart[] = [];
  await expect(ipc.invokeList('load_scan', { id: '1' }, recordingReader(events, undefined, seen))).resolves.toEqual(value);
  expect(events).toEqual(['ask 1', 'ask 2', 'ends 2 0 6', 'next 2 heads', 'next 2 heads']);
  // The details are asked for only by the reader, each of its own part.
  events.length = 0;
  await expect(Promise.all(seen.map((part) => part.details!()))).resolves.toEqual(['details 1', 'details 2']);
  expect(events).toEqual(['ask 1 details', 'ask 2 details']);
  // They cannot be joined into the answer's text, so there is nothing to read whole instead. The
  // details the shell holds for them are asked for all the same, and dropped, so that it forgets
  // the answer; a reading that went through leaves that to the reader.
  const detailsAsked = () =>
    sent.flatMap((message) => {
      const part = message.answerPart as { index: number; details?: boolean } | undefined;
      return part?.details ? [part.index] : [];
    });
  expect(detailsAsked()).toEqual([1, 2]);
  for (const [fail, error] of [
    ['ends', 'not a list'],
    ['next', 'cut wrong'],
    ['value', 'The answer did not arrive as announced.'],
    ['abandon', ''],
  ]) {
    sent = [];
    answerText = partsShell(parts, elements, true, true);
    const call = ipc.invokeList('load_scan', { id: '1' }, recordingReader([], fail));
    if (fail === 'abandon') await expect(call).rejects.toBe(ipc.ABANDONED);
    else await expect(call, fail).rejects.toThrow(error);
    expect(detailsAsked(), fail).toEqual([1, 2]);
  }
});
