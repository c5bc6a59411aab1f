// A stored report read from the pieces the window cuts it into: the first look from the ends, the
// whole report from every piece, and no report from pieces that do not read as announced.
import { expect, test } from 'vitest';
import { ABANDONED, type ListPart } from '../bridge/listReader';
import type { FileMetrics, Report } from './records';
import { reportReader } from './reportParts';

// Names that hold the brackets, braces, quotes and member names the reader must not be fooled
// by; couplings are records of their own inside each file, with a "path" like the file's.
const files = Array.from(
  { length: 12 },
  (_, i) =>
    ({
      path: `src/{odd}]${i}","files":[{"path":"x"}{ä.c\\`,
      couplings: [{ path: `lib/${i}]}`, together: i, strength: 0.5 }],
      reasons: i % 3 ? [] : [{ text: 'ä ] }' }],
    }) as unknown as FileMetrics,
);
const report = { repoPath: '/r/"files":["x"]', summary: { trackedFiles: 12 }, files, durationMs: 61043 } as unknown as Report;
const ascii = (text: string) => text.replace(/[^ -~]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);

// The report's value cut as the window cuts it: the first piece with `sizes[0]` files, then one
// piece per further size, then the list's "]" and what follows it.
function pieces(value: Report, sizes: number[]): ListPart[] {
  const records = value.files.map((file) => ascii(JSON.stringify(file)));
  const around = ascii(JSON.stringify({ ...value, files: [] }));
  const list = around.indexOf('"files":[]') + '"files":['.length;
  const out: ListPart[] = [];
  let at = 0;
  sizes.forEach((size, i) => {
    const text = records
      .slice(at, at + size)
      .map((record, j) => (at + j < records.length - 1 ? record + ',' : record))
      .join('');
    out.push({ text: i === 0 ? around.slice(0, list) + text : text, elements: size });
    at += size;
  });
  out.push({ text: around.slice(list), elements: 0 });
  return out;
}

function read(parts: ListPart[], wanted?: () => boolean) {
  const looks: { report: Report; files: number }[] = [];
  const reader = reportReader((first, count) => looks.push({ report: first, files: count }), wanted);
  const total = parts.reduce((sum, part) => sum + part.elements, 0);
  reader.ends(parts[0], parts[parts.length - 1], total);
  for (const part of parts.slice(1, -1)) reader.next(part);
  return { looks, value: reader.value() };
}

test('the first look holds the first piece files and the count of all; the pieces make the whole report', () => {
  for (const sizes of [[12], [5, 7], [1, 1, 10], [4, 0, 3, 5]]) {
    const { looks, value } = read(pieces(report, sizes));
    expect(looks, `${sizes}`).toEqual([{ report: { ...report, files: files.slice(0, sizes[0]) }, files: 12 }]);
    expect(value, `${sizes}`).toEqual(report);
    // The members keep their order, so the report is written out as it came.
    expect(JSON.stringify(value)).toBe(JSON.stringify(report));
  }
  const empty = { ...report, files: [] };
  expect(read(pieces(empty, [0]))).toEqual({ looks: [{ report: empty, files: 0 }], value: empty });
});

test('pieces that do not read as announced give no report, so the answer is read whole', () => {
  const good = pieces(report, [4, 4, 4]);
  const miscounted = good.map((part, i) => (i === 1 ? { ...part, elements: 3 } : part));
  expect(() => read(miscounted)).toThrow();
  // Cut inside a record.
  const badCut = [{ ...good[0], text: good[0].text.slice(0, -9) }, { ...good[1], text: good[0].text.slice(-9) + good[1].text }, ...good.slice(2)];
  expect(() => read(badCut)).toThrow();
  // No file list, or a last piece that is not the list's end.
  expect(() => read([{ text: '{"repoPath":"/r",', elements: 0 }, { text: '"durationMs":1}', elements: 0 }])).toThrow();
  expect(() => read([good[0], good[1]])).toThrow();
  // Fewer files arrived than the ends announced.
  const reader = reportReader(() => {});
  reader.ends(good[0], good[3], 13);
  for (const part of good.slice(1, 3)) reader.next(part);
  expect(reader.value()).toBeUndefined();
});

const thrown = (step: () => void) => {
  try {
    step();
  } catch (failure) {
    return failure;
  }
  return undefined;
};

test('a reading no longer wanted stops, before its first look or at the next piece', () => {
  const parts = pieces(report, [6, 6]);
  let wanted = false;
  const looks: unknown[] = [];
  const reader = reportReader((first) => looks.push(first), () => wanted);
  expect(thrown(() => reader.ends(parts[0], parts[2], 12))).toBe(ABANDONED);
  expect(looks).toEqual([]);

  wanted = true;
  const later = reportReader((first) => looks.push(first), () => wanted);
  later.ends(parts[0], parts[2], 12);
  wanted = false;
  expect(thrown(() => later.next(parts[1]))).toBe(ABANDONED);
  expect(looks).toHaveLength(1);
});
