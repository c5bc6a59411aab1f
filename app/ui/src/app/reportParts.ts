// A stored report read part by part as the window hands it over. The first piece holds every
// member before the files and the first files, the last piece the list's "]" and the members
// after it: together the first look, with the number of files the report has. Each other piece
// holds further files, read as it arrives, so the whole report is ready soon after its last part.
import { ABANDONED, type ListPart, type ListReader } from '../bridge/listReader';
import type { FileMetrics, Report } from './records';

// Inside a JSON string every quote is escaped, so this text stands only where the member is.
const FILES_START = '"files":[';

// The `count` file records of a piece: records separated by commas, the last one followed by one
// too unless the list ends after it.
function records(text: string, count: number): FileMetrics[] {
  if (count === 0) {
    if (text !== '') throw new Error('a piece without files holds text');
    return [];
  }
  const files = JSON.parse(`[${text.endsWith(',') ? text.slice(0, -1) : text}]`) as FileMetrics[];
  if (files.length !== count) throw new Error(`${files.length} files where ${count} were announced`);
  return files;
}

// Reads a report's answer; `firstLook` gets the report with its first files and the number of
// files it has, while `wanted` still holds (the reading is abandoned when it no longer does).
export function reportReader(
  firstLook: (report: Report, files: number) => void,
  wanted: () => boolean = () => true,
): ListReader<Report> {
  let around: Report | null = null;
  const pieces: FileMetrics[][] = [];
  let total = 0;
  return {
    ends(first: ListPart, last: ListPart, files: number) {
      const at = first.text.indexOf(FILES_START);
      if (at < 0 || last.elements !== 0 || !last.text.startsWith(']')) throw new Error('not a report');
      const start = at + FILES_START.length;
      around = JSON.parse(first.text.slice(0, start) + last.text) as Report;
      if (typeof around !== 'object' || around === null || !Array.isArray(around.files) || around.files.length > 0)
        throw new Error('not a report');
      pieces.push(records(first.text.slice(start), first.elements));
      total = files;
      if (!wanted()) throw ABANDONED;
      firstLook({ ...around, files: pieces[0] }, total);
    },
    next(part: ListPart) {
      if (!wanted()) throw ABANDONED;
      pieces.push(records(part.text, part.elements));
    },
    value() {
      const files = pieces.flat();
      return around && files.length === total ? { ...around, files } : undefined;
    },
  };
}
