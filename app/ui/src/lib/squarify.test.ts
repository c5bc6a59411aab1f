import { describe, expect, test } from 'vitest';
import type { FileMetrics } from '../app/records';
import { squarify, worstAspectRatio } from './squarify';
import { layoutTiles, mapOrder, MAP_FILES, tileName, tileRoom, tileText } from './treemap';

function file(path: string, changes: number, riskScore = 50): FileMetrics {
  return { path, changes, riskScore } as FileMetrics;
}

const rounded = (rects: { x: number; y: number; width: number; height: number }[]) =>
  rects.map((r) => [r.x, r.y, r.width, r.height].map((v) => Math.round(v * 100) / 100));

describe('treemap layout', () => {
  test('seven files in a 600 × 400 box: a column of two, a row of two, two columns, a row of one', () => {
    const files = [6, 6, 4, 3, 2, 2, 1].map((changes, i) => file(`f${i}`, changes));
    const tiles = layoutTiles(files, 600, 400);
    expect(tiles.map((t) => t.file.path)).toEqual(['f0', 'f1', 'f2', 'f3', 'f4', 'f5', 'f6']);
    expect(rounded(tiles.map((t) => t.rect))).toEqual([
      [0, 0, 300, 200],
      [0, 200, 300, 200],
      [300, 0, 171.43, 233.33],
      [471.43, 0, 128.57, 233.33],
      [300, 233.33, 120, 166.67],
      [420, 233.33, 120, 166.67],
      [540, 233.33, 60, 166.67],
    ]);
  });

  test('areas fill the box exactly; a file with no changes weighs as one change', () => {
    const tiles = layoutTiles([file('a', 3), file('b', 0), file('c', 1)], 300.5, 200.25);
    const areas = tiles.map((t) => t.rect.width * t.rect.height);
    expect(areas.reduce((s, a) => s + a, 0)).toBeCloseTo(300.5 * 200.25, 6);
    expect(areas[1]).toBeCloseTo(areas[2], 6);
    expect(areas[0]).toBeCloseTo(3 * areas[2], 6);
  });

  test('a single file fills the whole box', () => {
    expect(rounded(layoutTiles([file('a', 9)], 611.5, 402.25).map((t) => t.rect))).toEqual([[0, 0, 611.5, 402.25]]);
  });

  test('no tiles for a box under 2 px either way or for no files', () => {
    for (const [w, h] of [
      [1.9, 400],
      [600, 1.99],
      [0, 0],
    ]) {
      expect(layoutTiles([file('a', 1)], w, h)).toEqual([]);
    }
    expect(layoutTiles([], 600, 400)).toEqual([]);
  });

  test('order: changes, then score, then report order; only the first ranked files', () => {
    const files = [file('a', 2, 10), file('b', 5, 10), file('c', 2, 30), file('d', 2, 10), file('e', 2, 10)];
    expect(mapOrder(files).map((f) => f.path)).toEqual(['b', 'c', 'a', 'd', 'e']);

    const many = Array.from({ length: 50 }, (_, i) => file(`f${i}`, i));
    const shown = mapOrder(many);
    expect(shown).toHaveLength(MAP_FILES);
    // The 36 highest-ranked, not the 36 with most changes.
    expect(shown.map((f) => f.path)).toEqual(Array.from({ length: 36 }, (_, i) => `f${35 - i}`));
  });

  test('what a tile can show, by its rectangle before the inset', () => {
    const cases: [number, number, boolean, boolean][] = [
      [54, 25.9, false, false],
      [54, 26, true, false],
      [54, 45.9, true, false],
      [54, 46, true, true],
      [53.9, 100, false, false],
    ];
    for (const [width, height, name, figures] of cases) {
      expect(tileText({ x: 0, y: 0, width, height }), `${width} × ${height}`).toEqual({ name, figures });
    }
  });
});

describe('squarify', () => {
  test('worstAspectRatio', () => {
    expect(worstAspectRatio([120000], 400)).toBeCloseTo(4 / 3, 10);
    // The worse of the largest area's and the smallest's ratio.
    expect(worstAspectRatio([60000, 60000], 400)).toBeCloseTo(1.5, 10);
    expect(worstAspectRatio([60000, 60000, 40000], 400)).toBeCloseTo(4, 10);
    expect(worstAspectRatio([100, 1], 10)).toBeCloseTo(102.01, 10);
    for (const [row, side] of [
      [[], 10],
      [[0, 0], 10],
      [[5], 0],
      [[5], -1],
    ] as [number[], number][]) {
      expect(worstAspectRatio(row, side)).toBe(Infinity);
    }
  });

  test('an area that would worsen the row starts a new one; an equal ratio joins', () => {
    // In a 4 × 4 square, [8, 8]: each alone is 2:1, together a column of two 2 × 4 … 2:1 as well.
    expect(rounded(squarify([8, 8], 0, 0, 4, 4))).toEqual([
      [0, 0, 4, 2],
      [0, 2, 4, 2],
    ]);
  });

  test('a free rectangle worn down to nothing gives empty rectangles at its corner', () => {
    const rects = squarify([100, 50, 50], 10, 20, 10, 10);
    expect(rects[0]).toEqual({ x: 10, y: 20, width: 10, height: 10 });
    expect(rects.slice(1)).toEqual([
      { x: 20, y: 20, width: 0, height: 0 },
      { x: 20, y: 20, width: 0, height: 0 },
    ]);
  });
});

describe('tile names', () => {
  // What a tile of `room` characters reads, markers as their text.
  const reading = (name: string, room: number) =>
    tileName(name, room)
      .map((part) => part.text)
      .join('');

  test.each([
    // The start, an ellipsis and the extension; the characters before the extension only once the
    // start shows three.
    ['log-tree.c', 10, 'log-tree.c'],
    ['log-tree.c', 9, 'log…ree.c'],
    ['log-tree.c', 7, 'log…e.c'],
    ['log-tree.c', 6, 'log….c'],
    ['log-tree.c', 4, 'l….c'],
    ['apply.c', 6, 'app….c'],
    ['commit-graph.c', 10, 'comm…aph.c'],
    ['commit-reach.c', 10, 'comm…ach.c'],
    ['revision.h', 8, 'rev…on.h'],
    ['t7004-tag.sh', 7, 't70….sh'],
    ['RelNotes.adoc', 8, 'Re….adoc'],
    // Without an extension, the end the table keeps stands in for it.
    ['Makefile', 6, 'Mak…le'],
    ['pre-commit.sample', 8, 'pre-…ple'],
    // Too narrow for the extension beside a character of the name: cut at its end.
    ['index.html', 6, 'index…'],
    // A hidden character's marker is never cut: it goes whole or not at all.
    ['evil\u202Egnp.js', 30, 'evil⟨U+202E⟩gnp.js'],
    ['evil\u202Egnp.js', 12, 'evil…np.js'],
    ['ab\u200Bcdefgh.c', 16, 'ab⟨U+200B⟩…fgh.c'],
    ['ab\u200Bcdefgh.c', 15, 'ab…fgh.c'],
  ])('%j in %i characters reads %j', (name, room, shown) => {
    const parts = tileName(name, room);
    expect(reading(name, room)).toBe(shown);
    // A marker takes a cell per character of its own.
    expect(Array.from(shown).length).toBeLessThanOrEqual(room);
    for (const part of parts) expect(part.marker).toBe(/^⟨U\+[0-9A-F]{4,6}⟩$/.test(part.text));
  });

  test('a tile holds the characters that fit inside its side padding', () => {
    const rect = { x: 0, y: 0, width: 54, height: 30 };
    // 52 px of tile less 6 px each side: 40 px, six characters of 6.02 px.
    expect(tileRoom(rect, 6.02)).toBe(6);
    expect(tileRoom({ ...rect, width: 62 }, 6)).toBe(8);
    expect(tileRoom({ ...rect, width: 10 }, 6)).toBe(0);
  });
});
