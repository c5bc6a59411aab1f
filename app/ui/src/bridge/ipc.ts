// The page's one way to the desktop shell. The shell's web view offers a message handler that
// answers each message; commands of the program and the shell's own operations both travel
// through it as JSON text, and every answer is an envelope saying whether the call succeeded.
// Events come the other way: the shell calls the function this module puts on the window, with
// the event's name and its payload as JSON text.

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
interface PartsNotice {
  parts: number;
  answer: number;
}

// The first and the last part of a long answer's envelope, the text of its beginning and its end.
export interface AnswerEnds {
  first: string;
  last: string;
}

// Waits until a frame with what is on the page now has been painted: frame callbacks run before
// their frame is painted, a task queued from one runs after it.
const painted = () =>
  new Promise<void>((done) => requestAnimationFrame(() => window.setTimeout(done, 0)));
const nextFrame = () => new Promise<void>((done) => requestAnimationFrame(() => done()));

async function joinParts(port: ShellPort, notice: PartsNotice, early?: (ends: AnswerEnds) => void): Promise<string> {
  const ask = (index: number) => port.postMessage(JSON.stringify({ answerPart: { answer: notice.answer, index } }));
  const lastIndex = notice.parts - 1;
  if (!early || notice.parts < 2) {
    const parts = await Promise.all(Array.from({ length: notice.parts }, (_, index) => ask(index)));
    return parts.map(String).join('');
  }
  // The ends come first, and the rest is asked for only once what the caller drew from them is
  // painted and the next frame has begun: the shell puts the page's frames on the screen on the
  // same thread that hands over the parts, and handing over megabytes keeps it busy for a tenth of
  // a second, during which a painted frame waits to be shown.
  const [last, first] = (await Promise.all([ask(lastIndex), ask(0)])).map(String);
  early({ first, last });
  await painted();
  await nextFrame();
  const middle = Array.from({ length: notice.parts - 2 }, (_, index) => ask(index + 1));
  const rest = (await Promise.all(middle)).map(String);
  return first + rest.join('') + last;
}

async function send(message: object, early?: (ends: AnswerEnds) => void): Promise<unknown> {
  const port = shellPort();
  if (!port) throw NOT_IN_SHELL;
  let raw = String(await port.postMessage(JSON.stringify(message)));
  if (raw.startsWith('{"parts":')) raw = await joinParts(port, JSON.parse(raw) as PartsNotice, early);
  const envelope = JSON.parse(raw) as Envelope;
  if (envelope.ok) return envelope.value;
  // The error text travels unchanged, as the page shows it.
  throw envelope.error;
}

// Calls one of the program's named commands; a failure rejects with the command's error text.
export function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return send({ command, args }) as Promise<T>;
}

// As invoke; when the answer is long enough to come in parts, `early` receives its
// first and last part as soon as they are in, and the rest is asked for once what `early` drew is
// painted and the next frame has begun.
export function invokeWithEnds<T>(
  command: string,
  args: Record<string, unknown>,
  early: (ends: AnswerEnds) => void,
): Promise<T> {
  return send({ command, args }, early) as Promise<T>;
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
