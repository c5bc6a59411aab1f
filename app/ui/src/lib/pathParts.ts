// A path cut into the pieces a narrow cell gives way by: the folder (up to and including the last
// "/"), and the file name's head and tail. When the name does not fit, its head is cut and its
// tail stays: the extension and a few characters before it, where names that start alike
// (revision.c, revision.h; commit-graph.c, commit-reach.c) differ. A character that shows as a
// long marker stays with the head, so the tail never outgrows a narrow cell.
import { isHidden } from './visibleText';

export interface NameParts {
  head: string;
  tail: string;
}

export interface PathParts extends NameParts {
  folder: string;
}

// The tail's length at most: with a head of two characters and "…/" it fills the narrowest cell
// the table has (nine characters, in the smallest window with its scroll bar).
const MAX_TAIL = 5;
// Characters of the name before its extension that stay with it, at most half of them.
const KEPT_BEFORE_EXTENSION = 3;

// A file name in three: its head, the characters kept before the extension, and the extension.
export interface NameSplit {
  head: string;
  kept: string;
  extension: string;
}

export function nameSplit(name: string): NameSplit {
  const dot = name.lastIndexOf('.');
  // A longer "extension" is more likely part of the name than a file type.
  const extension = dot > 0 && name.length - dot <= MAX_TAIL ? name.slice(dot) : '';
  // By code points, so no character is split in two.
  const stem = Array.from(name.slice(0, name.length - extension.length));
  let kept = 0;
  const keep = Math.min(KEPT_BEFORE_EXTENSION, Math.floor(stem.length / 2), MAX_TAIL - extension.length);
  while (kept < keep && !isHidden(stem[stem.length - kept - 1])) {
    kept++;
  }
  // A head of one character cannot be cut with an ellipsis: it stays with the tail.
  const head = stem.length - kept < 2 ? 0 : stem.length - kept;
  return { head: stem.slice(0, head).join(''), kept: stem.slice(head).join(''), extension };
}

// A file name's head and tail.
export function nameParts(name: string): NameParts {
  const { head, kept, extension } = nameSplit(name);
  return { head, tail: kept + extension };
}

export function pathParts(path: string): PathParts {
  const cut = path.lastIndexOf('/') + 1;
  return { folder: path.slice(0, cut), ...nameParts(path.slice(cut)) };
}

// The narrowest File cell, in characters: the smallest window with its scroll bar.
const NARROWEST = 9;

// How a path reads in the narrowest cell with its name cut in the middle (the tail kept) or at
// its end. A cut name leaves its folder two characters: "…/", or a folder as short as "t/".
export function readingsByCodePoint(path: string): { middle: string; end: string } {
  const { folder, head, tail } = pathParts(path);
  const room = folder ? NARROWEST - 2 : NARROWEST;
  const name = Array.from(head + tail);
  if (name.length <= room) return { middle: path, end: path };
  const shownFolder = folder.length <= 2 ? folder : '…/';
  const tailChars = Array.from(tail);
  const headChars = Array.from(head).slice(0, Math.max(1, room - tailChars.length - 1));
  return {
    middle: `${shownFolder}${headChars.join('')}…${tail}`,
    end: `${shownFolder}${name.slice(0, room - 1).join('')}…`,
  };
}

// Printable ASCII only: one code unit per character and none of them hidden.
const PLAIN = /^[\x20-\x7e]*$/;

// As readingsByCodePoint, by plain slicing for a path of printable ASCII, which nearly every path is:
// a report holds thousands of them, and walking each by code points and testing its characters
// against the hidden ones took a tenth of a second for git/git's.
export function narrowReadings(path: string): { middle: string; end: string } {
  if (!PLAIN.test(path)) return readingsByCodePoint(path);
  const cut = path.lastIndexOf('/') + 1;
  const room = cut > 0 ? NARROWEST - 2 : NARROWEST;
  const nameLength = path.length - cut;
  if (nameLength <= room) return { middle: path, end: path };
  const dot = path.lastIndexOf('.');
  const extension = dot > cut && path.length - dot <= MAX_TAIL ? path.length - dot : 0;
  const stem = nameLength - extension;
  const kept = Math.min(KEPT_BEFORE_EXTENSION, Math.floor(stem / 2), MAX_TAIL - extension);
  const head = stem - kept < 2 ? 0 : stem - kept;
  const tail = path.slice(cut + head);
  const shownFolder = cut <= 2 ? path.slice(0, cut) : '…/';
  const headShown = Math.min(head, Math.max(1, room - tail.length - 1));
  return {
    middle: `${shownFolder}${path.slice(cut, cut + headShown)}…${tail}`,
    end: `${shownFolder}${path.slice(cut, cut + room - 1)}…`,
  };
}

// The paths whose names are cut at their end rather than in their middle: those whose end cut, in
// the narrowest cell, reads like fewer of the other names than their middle cut. Names that share
// their start keep their tails apart (revision.c, revision.h); names that share a long ending are
// told apart by their start (RelNotes/2.44.0.adoc, RelNotes/2.45.0.adoc).
export function namesCutAtTheirEnd(paths: readonly string[]): Set<string> {
  const readings = paths.map(narrowReadings);
  const middles = readings.map((reading) => reading.middle);
  const ends = readings.map((reading) => reading.end);
  const tally = (readings: string[]) => {
    const counts = new Map<string, number>();
    for (const reading of readings) counts.set(reading, (counts.get(reading) ?? 0) + 1);
    return counts;
  };
  const middleCounts = tally(middles);
  const endCounts = tally(ends);
  const atEnd = new Set<string>();
  paths.forEach((path, i) => {
    if (endCounts.get(ends[i])! < middleCounts.get(middles[i])!) atEnd.add(path);
  });
  return atEnd;
}
