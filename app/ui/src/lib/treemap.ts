// Which files the map shows, where their tiles go and how much each tile can say.
import type { FileHead } from '../app/records';
import { squarify, type Rect } from './squarify';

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
