// A stored report read part by part as the window hands it over. The first piece holds every
// member before the files and the first files, the last piece the list's "]" and the members
// after it: together the first look, with the number of files the report has. Each other piece
// holds further files, read as it arrives, so the whole table is ready soon after its last part.
//
// The window hands those other pieces over as heads (see ListPart): each file's members up to its
// details ("factors" and everything after it, which only the detail pane reads). Only the heads,
// about a quarter of the text, come before the whole table is drawn: taking in and parsing all
// of it was most of the page's work between the first look and the whole table. The details are
// asked for afterwards and parsed a piece at a time (`detailSteps`) into the records.
import { ABANDONED, type ListPart, type ListReader } from '../bridge/listReader';
import type { FileHead, FileMetrics, Report, ReportHeads } from './records';

// Inside a JSON string every quote is escaped, so this text stands only where the member is.
const FILES_START = '"files":[';

function counted<T>(records: T[], count: number): T[] {
  if (records.length !== count) throw new Error(`${records.length} files where ${count} were announced`);
  return records;
}

// The `count` file records of a piece: records separated by commas, the last one followed by one
// too unless the list ends after it.
function records(text: string, count: number): FileMetrics[] {
  if (count === 0) {
    if (text !== '') throw new Error('a piece without files holds text');
    return [];
  }
  return counted(JSON.parse(`[${text.endsWith(',') ? text.slice(0, -1) : text}]`) as FileMetrics[], count);
}

export interface ReportReader extends ListReader<ReportHeads> {
  // For the report `value` gave: one step for each piece read as heads, in order, each merging
  // its records' details into them (the records stay the same objects). The first step asks for
  // every piece's details, which the shell then hands over one after another. A step fails when
  // its details do not read as its records. None for any other report (one read whole instead).
  detailSteps(report: ReportHeads): (() => Promise<void>)[];
  // For a report whose details will not be read: asks for them all the same, and drops them, so
  // that the shell, which holds them until they are asked for, forgets the answer.
  release(): void;
}

// Reads a report's answer; `firstLook` gets the report with its first files and the number of
// files it has, while `wanted` still holds (the reading is abandoned when it no longer does).
export function reportReader(
  firstLook: (report: Report, files: number) => void,
  wanted: () => boolean = () => true,
): ReportReader {
  let around: Report | null = null;
  const pieces: FileHead[][] = [];
  const pending: { heads: FileHead[]; details: () => Promise<string> }[] = [];
  let total = 0;
  let given: ReportHeads | undefined;
  let asked: Promise<string>[] | null = null;
  const askDetails = () => {
    if (!asked) {
      asked = pending.map(({ details }) => details());
      // Details left unread (a step failed, or the report was left) must not report failures.
      for (const details of asked) details.catch(() => {});
    }
    return asked;
  };
  return {
    ends(first: ListPart, last: ListPart, files: number) {
      const at = first.text.indexOf(FILES_START);
      if (at < 0 || last.elements !== 0 || !last.text.startsWith(']')) throw new Error('not a report');
      const start = at + FILES_START.length;
      around = JSON.parse(first.text.slice(0, start) + last.text) as Report;
      if (typeof around !== 'object' || around === null || !Array.isArray(around.files) || around.files.length > 0)
        throw new Error('not a report');
      const firstFiles = records(first.text.slice(start), first.elements);
      pieces.push(firstFiles);
      total = files;
      if (!wanted()) throw ABANDONED;
      firstLook({ ...around, files: firstFiles }, total);
    },
    next(part: ListPart) {
      if (!wanted()) throw ABANDONED;
      if (!part.heads) {
        pieces.push(records(part.text, part.elements));
        return;
      }
      if (!part.details) throw new Error('a piece of heads without its details');
      const heads = counted(JSON.parse(`[${part.text}]`) as FileHead[], part.elements);
      pending.push({ heads, details: part.details });
      pieces.push(heads);
    },
    value() {
      const files = pieces.flat();
      given = around && files.length === total ? { ...around, files } : undefined;
      return given;
    },
    detailSteps(report: ReportHeads) {
      if (report !== given) return [];
      return pending.map(({ heads }, index) => async () => {
        const read = counted(JSON.parse(`[${await askDetails()[index]}]`) as object[], heads.length);
        heads.forEach((head, i) => Object.assign(head, read[i]));
      });
    },
    release() {
      askDetails();
    },
  };
}
