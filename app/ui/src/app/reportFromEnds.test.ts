// A stored report's early look, built from the first and last part of its answer.
import { expect, test } from 'vitest';
import type { AnswerEnds } from '../bridge/ipc';
import { reportFromEnds } from './reportFromEnds';

// Names that hold the brackets, braces and quotes the cut must not be fooled by; couplings are
// records of their own inside each file, with a "path" like the file's.
const files = Array.from({ length: 12 }, (_, i) => ({
  path: `src/{odd}]${i}",{"path":"x"}{.c\\`,
  couplings: [{ path: `lib/${i}]}`, together: i }],
  reasons: i % 3 ? [] : [{ text: 'ä ] }' }],
}));
const report = { repoPath: '/r/"x"', summary: { trackedFiles: 12 }, files, durationMs: 61043 };
// As the shell writes it: ASCII, characters beyond it escaped.
const envelope = JSON.stringify({ ok: true, value: report }).replace(
  /[^ -~]/g,
  (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`,
);

// The report with its first `count` files, written as the envelope writes it, up to the end of
// the last of them.
const upToFile = (count: number) => {
  const text = JSON.stringify({ ok: true, value: { ...report, files: files.slice(0, count) } }).replace(
    /[^ -~]/g,
    (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`,
  );
  return text.slice(0, text.lastIndexOf(']'));
};

const ends = (size: number, parts: number): AnswerEnds => ({
  first: envelope.slice(0, size),
  last: envelope.slice((parts - 1) * size),
});

test('the early look holds every file whole in the first part, and the members around the files', () => {
  for (let size = 60; size < envelope.length; size += 37) {
    const parts = Math.ceil(envelope.length / size);
    const { first, last } = ends(size, parts);
    let whole = 0;
    while (whole < files.length && first.startsWith(upToFile(whole + 1))) whole++;
    const early = reportFromEnds({ first, last });
    if (whole === 0 || !last.includes('],"durationMs"')) {
      expect(early, `parts of ${size}`).toBeNull();
    } else {
      expect(early, `parts of ${size}`).toEqual({ ...report, files: files.slice(0, whole) });
    }
  }
});

test('ends that are not a report answer give no early look', () => {
  const failure = '{"ok":false,"error":"Stored scan is unreadable: x"}';
  const cases: AnswerEnds[] = [
    { first: failure.slice(0, 20), last: failure.slice(20) },
    { first: '{"ok":true,"value":[1,2,3', last: ',4]}' },
    { first: envelope.slice(0, 400), last: '],"durationMs":"soon"}}' },
    { first: envelope.slice(0, 400), last: ']}' },
  ];
  for (const c of cases) expect(reportFromEnds(c)).toBeNull();
});
