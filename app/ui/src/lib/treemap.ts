// Which files the map shows, where their tiles go and how much each tile can say.
import type { FileHead } from '../app/records';
import { nameSplit } from './pathParts';
import { squarify, type Rect } from './squarify';
import { visibleParts, type TextPart } from './visibleText';

// The map never shows more than the highest-ranked files.
export const MAP_FILES = 36;

export interface Tile {
  file: FileHead;
  rect: Rect;
}

// The map's files, largest first: by changes, then by riskScore, else in report order.
export function mapOrder(files: readonly FileHead[]): FileHead[] {
  return files
    .slice(0, MAP_FILES)
    .map((file, rank) => ({ file, rank }))
    .sort((a, b) => b.file.changes - a.file.changes || b.file.riskScore - a.file.riskScore || a.rank - b.rank)
    .map(({ file }) => file);
}

// Tiles whose areas are proportional to the files' changes (at least 1) and fill a box of
// width × height exactly; none when the box is too small or there are no files.
export function layoutTiles(files: readonly FileHead[], width: number, height: number): Tile[] {
  const ordered = mapOrder(files);
  if (width < 2 || height < 2 || ordered.length === 0) return [];
  const weights = ordered.map((file) => Math.max(1, file.changes));
  const scale = (width * height) / weights.reduce((sum, weight) => sum + weight, 0);
  const rects = squarify(
    weights.map((weight) => weight * scale),
    0,
    0,
    width,
    height,
  );
  return ordered.map((file, i) => ({ file, rect: rects[i] }));
}

// What fits on a tile of this rectangle (before its inset): the file name from 54 × 26, the
// score and changes as well from 54 × 46.
export function tileText(rect: Rect): { name: boolean; figures: boolean } {
  const wide = rect.width >= 54;
  return { name: wide && rect.height >= 26, figures: wide && rect.height >= 46 };
}

// The part of a path after its last "/", the whole path when it has none.
export function fileName(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

// A tile's side padding (the stylesheet's): its name and figures keep that far from its edges.
export const TILE_PADDING = 6;

// How many characters of the tile font a tile of this rectangle (before its inset) holds in a line.
export function tileRoom(rect: Rect, characterWidth: number): number {
  const inside = Math.max(0, rect.width - 2) - 2 * TILE_PADDING;
  return Math.max(0, Math.floor(inside / characterWidth + 1e-6));
}

// Characters a cut name keeps at its start before any are kept in front of its extension.
const TILE_HEAD = 3;

// One character cell of a name as it shows: a character, or the marker of a hidden one, which
// takes a cell per character of its own and is never cut.
interface Cell {
  text: string;
  marker: boolean;
  width: number;
}

function cells(text: string): Cell[] {
  return visibleParts(text).flatMap((part): Cell[] =>
    part.marker
      ? [{ text: part.text, marker: true, width: Array.from(part.text).length }]
      : Array.from(part.text, (character) => ({ text: character, marker: false, width: 1 })),
  );
}

const widthOf = (row: Cell[]) => row.reduce((sum, cell) => sum + cell.width, 0);

// The cells from the start (or the end) of `row` that fit in `room`.
function fitting(row: Cell[], room: number, fromEnd: boolean): Cell[] {
  const out: Cell[] = [];
  let used = 0;
  for (let i = 0; i < row.length; i++) {
    const cell = row[fromEnd ? row.length - 1 - i : i];
    if (used + cell.width > room) break;
    used += cell.width;
    out.push(cell);
  }
  return fromEnd ? out.reverse() : out;
}

function joined(row: Cell[]): TextPart[] {
  const parts: TextPart[] = [];
  for (const { text, marker } of row) {
    const last = parts[parts.length - 1];
    if (!marker && last && !last.marker) last.text += text;
    else parts.push({ text, marker });
  }
  return parts;
}

const ELLIPSIS: Cell = { text: '…', marker: false, width: 1 };

// A file name as a tile of `room` characters shows it: whole when it fits; else its start, an
// ellipsis and its extension, which always stays, with the characters just before the extension
// (revision.c, revision.h; commit-graph.c, commit-reach.c) once the start shows three. Every cut
// name of the map reads the same way, "comm…aph.c", "log….c", "app….c", never "l…ree." or
// "a…ly.c". Only a tile too narrow for the extension beside a character of the name cuts it at its
// end.
export function tileName(name: string, room: number): TextPart[] {
  const all = cells(name);
  if (widthOf(all) <= room) return visibleParts(name);
  const { head, kept, extension } = nameSplit(name);
  const stem = cells(head + kept);
  const end = cells(extension);
  const rest = room - widthOf(end) - 1;
  if (rest < 1) return joined([...fitting(all, room - 1, false), ELLIPSIS]);
  const front = rest <= TILE_HEAD ? rest : Math.max(TILE_HEAD, rest - widthOf(cells(kept)));
  return joined([...fitting(stem, front, false), ELLIPSIS, ...fitting(stem, rest - front, true), ...end]);
}
