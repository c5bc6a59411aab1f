// A stored report read from the pieces the window cuts it into: the first look from the ends, the
// whole report from every piece, and no report from pieces that do not read as announced.
import { expect, test } from 'vitest';
import { ABANDONED, type ListPart } from '../bridge/listReader';
import { isDetailed, type FileMetrics, type Report } from './records';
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

// Records as the program writes them: the heads (path to trendRatio), then the details from
// "factors" on. Names and texts hold brackets, braces and a line break (escaped, as in JSON).
const written = Array.from(
  { length: 9 },
  (_, i) =>
    ({
      path: `a/${i}],"factors":{]},{"path":x\n.c`,
      kind: 'code',
      riskScore: 90 - i,
      severity: 'high',
      worstFunction: i % 2 ? { name: '],"factors":', lines: 3, decisions: 1 } : null,
      trendRatio: 1.5,
      factors: { changeFrequency: i / 10 },
      topAuthors: [{ author: ']},{"path":', changes: 1, share: 1 }],
      couplings: [{ path: `b/${i}`, together: 2, strength: 0.5 }],
      reasons: [{ kind: 'k', text: 'ä\n],"factors": ]},{"path":', impact: 0.1 }],
      recommendations: i % 3 ? [] : ['Add tests.'],
    }) as unknown as FileMetrics,
);
const writtenReport = { ...report, files: written };
const HEAD_KEYS = ['path', 'kind', 'riskScore', 'severity', 'worstFunction', 'trendRatio'];

// As `pieces`, with the pieces between the ends holding their files' heads, and their details
// handed over when asked for, as the window does; `asked` counts the asks of each piece.
function headsFirst(value: Report, sizes: number[], asked: number[] = []): ListPart[] {
  const cut = pieces(value, sizes);
  let at = sizes[0];
  return cut.map((part, i) => {
    if (i === 0 || i === cut.length - 1) return part;
    const files = value.files.slice(at, at + part.elements);
    at += part.elements;
    const heads = files.map((file) => Object.fromEntries(Object.entries(file).filter(([key]) => HEAD_KEYS.includes(key))));
    const details = files.map((file) => Object.fromEntries(Object.entries(file).filter(([key]) => !HEAD_KEYS.includes(key))));
    const list = (records: object[]) => ascii(JSON.stringify(records)).slice(1, -1);
    asked[i] = 0;
    const ask = () => {
      asked[i]++;
      return Promise.resolve(list(details));
    };
    return { text: list(heads), elements: part.elements, heads: true, details: ask };
  });
}

function readHeadsFirst(parts: ListPart[]) {
  const reader = reportReader(() => {});
  const total = parts.reduce((sum, part) => sum + part.elements, 0);
  reader.ends(parts[0], parts[parts.length - 1], total);
  for (const part of parts.slice(1, -1)) reader.next(part);
  const value = reader.value()!;
  return { reader, value, steps: reader.detailSteps(value) };
}

test('files after the first piece come as heads; their details follow into the same records', async () => {
  for (const sizes of [[3, 3, 3], [1, 8], [2, 1, 5, 1], [9]]) {
    const asked: number[] = [];
    const { reader, value, steps } = readHeadsFirst(headsFirst(writtenReport, sizes, asked));
    const records = [...value.files];
    expect(records.map((file) => Object.keys(file)), `${sizes}`).toEqual(
      written.map((file, i) => (i < sizes[0] ? Object.keys(file) : HEAD_KEYS)),
    );
    expect(isDetailed(value)).toBe(sizes.length === 1);
    expect(steps).toHaveLength(sizes.length - 1);
    // Nothing is asked for before the first step, which asks for every piece's details once.
    expect(asked.filter((count) => count > 0)).toEqual([]);
    for (const step of steps) {
      await step();
      expect(asked.every((count) => count === 1), `${sizes}`).toBe(true);
    }
    expect(value, `${sizes}`).toEqual(writtenReport);
    // The members keep the order they were written in, so the report is written out as it came.
    expect(JSON.stringify(value)).toBe(JSON.stringify(writtenReport));
    expect(value.files.every((file, i) => file === records[i])).toBe(true);
    // Only for the report it gave.
    expect(reader.detailSteps({ ...value })).toEqual([]);
  }
});

test('a report left before its details were read asks for them once all the same', async () => {
  const asked: number[] = [];
  const { reader, steps } = readHeadsFirst(headsFirst(writtenReport, [2, 3, 4], asked));
  reader.release();
  expect(asked.filter((count) => count !== undefined)).toEqual([1, 1]);
  // Steps taken after all ask for nothing more, nor does a second release.
  for (const step of steps) await step();
  reader.release();
  expect(asked.filter((count) => count !== undefined)).toEqual([1, 1]);
});

test('heads that do not read as announced give no report; details that do not read fail their step', async () => {
  const good = headsFirst(writtenReport, [3, 3, 3]);
  const with1 = (part: ListPart) => good.map((other, i) => (i === 1 ? part : other));
  for (const bad of [
    { ...good[1], elements: 2 },
    { ...good[1], elements: 4 },
    { ...good[1], details: undefined },
    { ...good[1], text: good[1].text.replace('"trendRatio"', '"trendRatio":[') },
  ]) {
    expect(() => readHeadsFirst(with1(bad))).toThrow();
  }
  const broken = (await good[1].details!()).replace('"couplings":[', '"couplings":[[');
  const read = readHeadsFirst(with1({ ...good[1], details: () => Promise.resolve(broken) }));
  expect(read.value.files).toHaveLength(9);
  await read.steps[1]();
  await expect(read.steps[0]()).rejects.toThrow();
  // Details of fewer records than their heads, and details the shell did not hand over.
  const details = await good[2].details!();
  const fewer = details.slice(0, details.lastIndexOf(',{"factors"'));
  for (const ask of [() => Promise.resolve(fewer), () => Promise.resolve(''), () => Promise.reject(new Error('gone'))]) {
    const steps = readHeadsFirst(good.map((part, i) => (i === 2 ? { ...part, details: ask } : part))).steps;
    await steps[0]();
    await expect(steps[1]()).rejects.toThrow();
  }
});
