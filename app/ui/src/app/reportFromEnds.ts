// A stored report's first look, drawn before the whole of its answer has arrived. The answer's
// first part holds the report's beginning: every member before its files, then the first files
// in rank order; the last part holds its end: the close of the list and the members after it
// (the duration, a number: no bracket in it). Joined at the end of the last whole file of the
// first part, they are the same report with its highest-ranked files only: enough for the rows
// in view, the summary and the top bar.
import type { AnswerEnds } from '../bridge/ipc';
import type { Report } from './records';

const ENVELOPE_START = '{"ok":true,"value":';
// Inside a JSON string every quote is escaped, so this text stands only where the member is.
const FILES_START = '"files":[';

// Where the last whole element of the JSON array that begins at `from` ends, or -1.
function endOfLastWholeElement(text: string, from: number): number {
  let depth = 0;
  let inString = false;
  let end = -1;
  for (let at = from; at < text.length; at++) {
    const c = text.charCodeAt(at);
    if (inString) {
      if (c === 0x5c) at++;
      else if (c === 0x22) inString = false;
    } else if (c === 0x22) {
      inString = true;
    } else if (c === 0x7b || c === 0x5b) {
      depth++;
    } else if (c === 0x7d || c === 0x5d) {
      if (depth === 0) break;  // the list itself closes
      if (--depth === 0) end = at + 1;
    }
  }
  return end;
}

// The report with the files the first part holds whole, or null when the ends are not those of a
// report's answer.
export function reportFromEnds({ first, last }: AnswerEnds): Report | null {
  if (!first.startsWith(ENVELOPE_START)) return null;
  const files = first.indexOf(FILES_START);
  if (files < 0) return null;
  const end = endOfLastWholeElement(first, files + FILES_START.length);
  const close = last.lastIndexOf(']');
  if (end < 0 || close < 0 || !last.endsWith('}')) return null;
  try {
    const report = JSON.parse(first.slice(ENVELOPE_START.length, end) + last.slice(close, -1)) as Report;
    const whole =
      typeof report === 'object' &&
      report !== null &&
      Array.isArray(report.files) &&
      typeof report.summary === 'object' &&
      typeof report.durationMs === 'number';
    return whole ? report : null;
  } catch {
    return null;
  }
}
