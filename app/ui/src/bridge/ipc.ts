// The page's one way to the desktop shell. The shell's web view offers a message handler that
// answers each message; commands of the program and the shell's own operations both travel
// through it as JSON text, and every answer is an envelope saying whether the call succeeded.
// Events come the other way: the shell calls the function this module puts on the window, with
// the event's name and its payload as JSON text.
import { ABANDONED, type ListReader } from './listReader';

export { ABANDONED, type ListPart, type ListReader } from './listReader';

interface ShellPort {
  postMessage(message: string): Promise<unknown>;
}

type Envelope = { ok: true; value: unknown } | { ok: false; error: string };

const EVENT_ENTRY = '__quarnShellEvent';
export const NOT_IN_SHELL = 'The desktop shell is not available.';

function shellPort(): ShellPort | null {
  const handlers = (window as { webkit?: { messageHandlers?: Record<string, ShellPort> } }).webkit
    ?.messageHandlers;
  return handlers?.quarn ?? null;
}

// Whether the page runs inside the desktop program's window.
export function inShell(): boolean {
  return shellPort() !== null;
}

// A long answer (a report is megabytes) comes as a notice of its parts; all are asked for at once
// and joined in order into the envelope. Parts travel faster than one string of the whole size.
// An answer whose value holds one long list (a report's files) is cut only between the list's
// elements, and once more where the list ends; the notice then says how many elements begin in
// each part, and whether the parts between the ends hold only their elements' heads (`heads`,
// see ListPart), their details asked for apart: those no longer join into the answer's text.
interface PartsNotice {
  parts: number;
  answer: number;
  elements?: number[];
  heads?: boolean;
  // The lengths of the first and the last part, which then follow the notice after a line break.
  ends?: [number, number];
}

// The texts of the first and the last part that came with the notice, if they did.
function givenEnds(notice: PartsNotice, raw: string, at: number): [string, string] | null {
  const { ends } = notice;
  if (!ends || at < 0 || notice.parts < 2 || raw.length !== at + 1 + ends[0] + ends[1]) return null;
  const split = at + 1 + ends[0];
  return [raw.slice(at + 1, split), raw.slice(split)];
}

const OK_START = '{"ok":true,"value":';
const UNREADABLE = 'The answer did not arrive as announced.';

function asker(port: ShellPort, notice: PartsNotice) {
  return (index: number, details = false) =>
    port
      .postMessage(JSON.stringify({ answerPart: { answer: notice.answer, index, ...(details ? { details } : {}) } }))
      .then(String);
}

async function joinParts(port: ShellPort, notice: PartsNotice, ends: [string, string] | null): Promise<string> {
  const ask = asker(port, notice);
  const last = notice.parts - 1;
  const texts = Array.from({ length: notice.parts }, (_, index) =>
    ends && (index === 0 || index === last) ? ends[index === 0 ? 0 : 1] : ask(index),
  );
  return (await Promise.all(texts)).join('');
}

// The first and the last part come with the notice or are asked for first, and the others at
// once behind them, so the shell hands them over one after another while the page lays out and
// paints its first look. Each part is read as it arrives, in the task that takes it in; reading
// them only once that frame was painted left the page waiting for the shell.
async function readList<T>(
  port: ShellPort,
  notice: PartsNotice & { elements: number[] },
  reader: ListReader<T>,
  given: [string, string] | null,
): Promise<{ value: T } | { whole: string }> {
  const ask = asker(port, notice);
  const last = notice.parts - 1;
  const { elements } = notice;
  const texts: string[] = new Array(notice.parts);
  const heads = notice.heads === true;
  let reading = true;
  const step = (read: () => void) => {
    if (!reading) return;
    try {
      read();
    } catch (failure) {
      // Parts holding heads only cannot be joined and read whole instead.
      if (failure === ABANDONED || heads) throw failure;
      reading = false;
    }
  };
  const ends = given ?? Promise.all([ask(0), ask(last)]);
  const asked = Array.from({ length: last - 1 }, (_, i) => ask(i + 1));
  // Parts left unread once the caller gave up must not report their failures.
  for (const part of asked) part.catch(() => {});
  const readParts = async (): Promise<{ value: T } | { whole: string }> => {
    [texts[0], texts[last]] = await ends;
    const first = texts[0];
    const end = texts[last];
    if (!first.startsWith(OK_START) || !end.endsWith('}')) {
      if (heads) throw new Error(UNREADABLE);
      reading = false;
    }
    const total = elements.reduce((sum, count) => sum + count, 0);
    step(() =>
      reader.ends(
        { text: first.slice(OK_START.length), elements: elements[0] },
        { text: end.slice(0, -1), elements: elements[last] },
        total,
      ),
    );
    for (let index = 1; index < last; index++) {
      const text = (texts[index] = await asked[index - 1]);
      const details = heads ? { heads, details: () => ask(index, true) } : {};
      step(() => reader.next({ text, elements: elements[index], ...details }));
    }
    let value: T | undefined;
    step(() => (value = reader.value()));
    if (reading && value !== undefined) return { value };
    if (heads) throw new Error(UNREADABLE);
    return { whole: texts.join('') };
  };
  try {
    return await readParts();
  } catch (failure) {
    // The shell holds the details of parts holding heads until they are asked for. A reading
    // that ends here never asks, so they are asked for and dropped, which lets the shell forget
    // the answer.
    if (heads) for (let index = 1; index < last; index++) ask(index, true).catch(() => {});
    throw failure;
  }
}

async function send(message: object, reader?: ListReader<unknown>): Promise<unknown> {
  const port = shellPort();
  if (!port) throw NOT_IN_SHELL;
  let raw = String(await port.postMessage(JSON.stringify(message)));
  if (raw.startsWith('{"parts":')) {
    const at = raw.indexOf('\n');
    const notice = JSON.parse(at < 0 ? raw : raw.slice(0, at)) as PartsNotice;
    const ends = givenEnds(notice, raw, at);
    const { elements } = notice;
    if (reader && elements && elements.length === notice.parts && notice.parts >= 2) {
      const read = await readList(port, { ...notice, elements }, reader, ends);
      if ('value' in read) return read.value;
      raw = read.whole;
    } else {
      raw = await joinParts(port, notice, ends);
    }
  }
  const envelope = JSON.parse(raw) as Envelope;
  if (envelope.ok) return envelope.value;
  // The error text travels unchanged, as the page shows it.
  throw envelope.error;
}

// Calls one of the program's named commands; a failure rejects with the command's error text.
export function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return send({ command, args }) as Promise<T>;
}

// As invoke; an answer that comes in parts cut between the elements of its list is read by
// `reader` as the parts arrive.
export function invokeList<T>(command: string, args: Record<string, unknown>, reader: ListReader<T>): Promise<T> {
  return send({ command, args }, reader) as Promise<T>;
}

// Calls one of the shell's own operations ("window.minimize", "dialog.open", ...), which the
// shell checks against the window's permissions first.
export function shellOp<T>(op: string, args: Record<string, unknown> = {}): Promise<T> {
  return send({ op, args }) as Promise<T>;
}

type Listener = (payload: unknown) => void;
const listeners = new Map<string, Set<Listener>>();

function deliver(name: unknown, payload: unknown): void {
  if (typeof name !== 'string') return;
  const set = listeners.get(name);
  if (!set || set.size === 0) return;
  let value: unknown = null;
  try {
    value = typeof payload === 'string' ? JSON.parse(payload) : payload;
  } catch {
    return;
  }
  for (const listener of [...set]) listener(value);
}

(window as unknown as Record<string, unknown>)[EVENT_ENTRY] = deliver;

export type Unlisten = () => void;

// Subscribes to a named event. The shell is asked to send it when the first listener for the
// name arrives and told to stop when the last one leaves. Outside the shell nothing arrives.
export async function listen<T>(event: string, callback: (payload: T) => void): Promise<Unlisten> {
  let set = listeners.get(event);
  if (!set) {
    set = new Set();
    listeners.set(event, set);
  }
  const listener = callback as Listener;
  const first = set.size === 0;
  set.add(listener);
  if (first && inShell()) {
    try {
      await shellOp('event.listen', { event });
    } catch (error) {
      set.delete(listener);
      throw error;
    }
  }
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    set.delete(listener);
    if (set.size === 0 && inShell()) shellOp('event.unlisten', { event }).catch(() => {});
  };
}

// Any failure value as the text the page shows.
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
