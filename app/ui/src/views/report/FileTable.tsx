// The ranked files as a table, in report order; a row selects its file. Every file has its row,
// but only the rows in and near the visible part of the scrolled table are in the page: a real
// history gives thousands of files, and drawing them all would hold the window for seconds.
// While a stored report's files are still arriving, the table has the rows of all of them from
// the start (the scroll bar does not change when the rest arrives); those not yet in are empty.
import { Component } from 'preact';
import { useCallback, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { FileHead } from '../../app/records';
import { fixed } from '../../lib/format';
import { namesCutAtTheirEnd } from '../../lib/pathParts';
import { severityColors, severityLabels, trendLabels, trendMarks } from '../../theme/labels';
import { usePaintedSince } from '../../app/usePaintedSince';
import { ActivitySparkline } from '../detail/ActivitySparkline';
import { PathCell } from './PathCell';
import './FileTable.css';

interface FileTableProps {
  files: FileHead[];
  // The rows of the table, when more than the files in: the report has them all.
  rows?: number;
  selected: string | null;
  onSelect: (path: string) => void;
}

// Every row has this height (cells of one line, the stylesheet fixes it), so the rows of a
// scrolled position are known without measuring them.
export const ROW_HEIGHT = 27;
const HEADER_HEIGHT = 30;
// Rows drawn beyond each edge of the visible part, so scrolling shows no gap.
const OVERSCAN = 12;
// What the window shows above and below the table's scroller at least: title bar, report top
// bar, the summary strip's two lines, bottom bar.
const WINDOW_FRAME_HEIGHT = 40 + 36 + 76 + 58;

interface RowProps {
  file: FileHead;
  rank: number;
  selected: boolean;
  // The row the keyboard is on.
  active: boolean;
  // The file name is cut at its end, not in its middle, where it does not fit.
  nameAtEnd: boolean;
  onPick: (path: string, index: number) => void;
}

// The table's columns; an abbreviated header carries its full name as a tooltip.
const COLUMNS: { label: string; title?: string; right?: boolean }[] = [
  { label: '#', title: 'Rank', right: true },
  { label: 'File' },
  { label: 'Risk' },
  { label: 'Activity' },
  { label: 'Trend' },
  { label: 'Chg', title: 'Changes', right: true },
  { label: 'Fix', title: 'Bug fixes', right: true },
  { label: 'Cnf', title: 'Merge conflicts', right: true },
  { label: 'Aut', title: 'Authors', right: true },
];

// The id of a drawn row, for the table's active row.
const rowId = (rank: number) => `file-row-${rank}`;

function Count({ value }: { value: number }) {
  return value === 0 ? <span class="file-table-none">·</span> : <>{value}</>;
}

// A row draws again only when its file or its selection changes, so moving the selection
// through thousands of rows touches two of them.
class FileRow extends Component<RowProps> {
  shouldComponentUpdate(next: RowProps): boolean {
    const now = this.props;
    return (
      next.file !== now.file ||
      next.selected !== now.selected ||
      next.active !== now.active ||
      next.nameAtEnd !== now.nameAtEnd ||
      next.rank !== now.rank ||
      next.onPick !== now.onPick
    );
  }

  render({ file, rank, selected, active, nameAtEnd, onPick }: RowProps) {
    const color = severityColors[file.severity];
    let classes = selected ? 'file-row file-row-selected' : 'file-row';
    if (active) classes += ' file-row-active';
    return (
      <tr
        id={rowId(rank)}
        class={classes}
        style={selected ? { '--row-mark': color } : undefined}
        role="row"
        aria-rowindex={rank + 1}
        aria-selected={selected}
        onClick={() => onPick(file.path, rank - 1)}
      >
        <td role="gridcell" class="num file-table-rank">{rank}</td>
        <td role="gridcell">
          <PathCell path={file.path} nameAtEnd={nameAtEnd} />
        </td>
        <td role="gridcell">
          <span class="file-table-risk">
            <span class="num file-table-score" style={{ color }}>
              {fixed(file.riskScore, 0)}
            </span>
            <span class="file-table-severity">{severityLabels[file.severity]}</span>
          </span>
        </td>
        <td role="gridcell">
          <ActivitySparkline values={file.activity} severity={file.severity} height={14} />
        </td>
        <td role="gridcell">
          <span class={file.trend === 'rising' ? 'file-table-trend file-table-rising' : 'file-table-trend'}>
            <span>{trendMarks[file.trend]}</span>
            <span>{trendLabels[file.trend]}</span>
          </span>
        </td>
        <td role="gridcell" class="num file-table-figure">{file.changes}</td>
        <td role="gridcell" class="num file-table-figure">
          <Count value={file.bugfixes} />
        </td>
        <td role="gridcell" class="num file-table-figure">
          <Count value={file.conflicts} />
        </td>
        <td role="gridcell" class="num file-table-figure">{file.authors}</td>
      </tr>
    );
  }
}

interface RowWindow {
  first: number;
  last: number;
}

// The rows to draw for a scroll position and the scroller's height, with `overscan` rows beyond
// each edge. Row i lies at HEADER_HEIGHT + i × ROW_HEIGHT; the sticky header covers the top of
// the view.
function rowsInView(count: number, scrollTop: number, height: number, overscan: number): RowWindow {
  const first = Math.max(0, Math.floor(scrollTop / ROW_HEIGHT) - overscan);
  const last = Math.min(count, Math.ceil((scrollTop + height - HEADER_HEIGHT) / ROW_HEIGHT) + overscan);
  return { first, last: Math.max(first, last) };
}

// A filler row standing in for rows that are not drawn.
function Filler({ rows }: { rows: number }) {
  if (rows <= 0) return null;
  return (
    <tr class="file-table-filler" aria-hidden="true" style={{ height: `${rows * ROW_HEIGHT}px` }}>
      <td colSpan={9} />
    </tr>
  );
}

export function FileTable({ files, rows, selected, onSelect }: FileTableProps) {
  const count = Math.max(rows ?? 0, files.length);
  const scroller = useRef<HTMLDivElement>(null);
  // The first frame draws only the rows that can be in view (the window's height bounds the
  // table's); the rows beyond its edges follow once that frame is on the screen. The table is
  // drawn anew for each report, so this counts from its first frame.
  const overscan = usePaintedSince(null) ? OVERSCAN : 0;
  // Decided over every name of the report, so that names alike but for their start or their end
  // read apart (about 15 ms for git/git's 4,731 in the window).
  const namesAtEnd = useMemo(() => namesCutAtTheirEnd(files.map((file) => file.path)), [files]);
  const [view, setView] = useState<RowWindow>(() =>
    rowsInView(count, 0, window.innerHeight - WINDOW_FRAME_HEIGHT, 0),
  );
  // The row the keyboard is on (an index into `files`), marked while the table has focus.
  const [active, setActive] = useState<number | null>(null);
  const follow = useCallback(() => {
    const element = scroller.current;
    if (!element) return;
    const next = rowsInView(count, element.scrollTop, element.clientHeight, overscan);
    // Until the first frame is painted, rows drawn beyond the visible ones stay: taking them out
    // would lay the table out once more.
    const keep = (now: RowWindow) =>
      (now.first === next.first && now.last === next.last) ||
      (overscan === 0 && now.first <= next.first && now.last >= next.last);
    setView((now) => (keep(now) ? now : next));
  }, [count, overscan]);
  // Scrolls the least that shows row `index` whole below the header.
  const reveal = useCallback(
    (index: number) => {
      const element = scroller.current;
      if (!element) return;
      const top = HEADER_HEIGHT + index * ROW_HEIGHT;
      if (top - HEADER_HEIGHT < element.scrollTop) element.scrollTop = top - HEADER_HEIGHT;
      else if (top + ROW_HEIGHT > element.scrollTop + element.clientHeight)
        element.scrollTop = top + ROW_HEIGHT - element.clientHeight;
      follow();
    },
    [follow],
  );
  // The keyboard row, for the resize observer below.
  const activeRow = useRef<number | null>(null);
  activeRow.current = active;
  useLayoutEffect(() => {
    const element = scroller.current;
    if (!element) return;
    // Before the first frame nothing is measured here: that would lay the page out twice.
    if (overscan > 0) follow();
    // A window made smaller keeps the keyboard's row in view while the table has the keyboard,
    // as a key that moves it would; otherwise the rows follow the new height.
    const observer = new ResizeObserver(() => {
      const row = activeRow.current;
      if (row != null && document.activeElement === element) reveal(row);
      else follow();
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, [follow, reveal, overscan]);
  const selectedIndex = () => {
    const at = selected == null ? -1 : files.findIndex((file) => file.path === selected);
    return at < 0 ? 0 : at;
  };
  const onFocus = () => {
    if (files.length > 0 && active == null) setActive(selectedIndex());
  };
  // Rows a page key moves: those the table shows whole, less one that stays in view.
  const pageRows = () => {
    const height = scroller.current?.clientHeight ?? 0;
    return Math.max(1, Math.floor((height - HEADER_HEIGHT) / ROW_HEIGHT) - 1);
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (files.length === 0) return;
    const now = active ?? selectedIndex();
    const lastRow = files.length - 1;
    let next = now;
    if (event.key === 'ArrowDown') next = Math.min(lastRow, now + 1);
    else if (event.key === 'ArrowUp') next = Math.max(0, now - 1);
    else if (event.key === 'PageDown') next = Math.min(lastRow, now + pageRows());
    else if (event.key === 'PageUp') next = Math.max(0, now - pageRows());
    else if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = lastRow;
    else if (event.key === 'Enter') onSelect(files[now].path);
    else return;
    event.preventDefault();
    setActive(next);
    reveal(next);
  };
  const pick = useCallback(
    (path: string, index: number) => {
      setActive(index);
      onSelect(path);
    },
    [onSelect],
  );

  const { first } = view;
  const last = Math.min(view.last, count);
  // The rows drawn with their files; those beyond stand empty until their files arrive.
  const drawn = Math.max(first, Math.min(last, files.length));
  const activeDrawn = active != null && active >= first && active < drawn;
  return (
    <div
      class="file-table-scroll"
      ref={scroller}
      tabIndex={0}
      role="grid"
      aria-label="Files"
      aria-rowcount={count + 1}
      aria-activedescendant={activeDrawn ? rowId(active + 1) : undefined}
      onScroll={follow}
      onFocus={onFocus}
      onKeyDown={onKeyDown}
    >
      {/* The table's whole height, held while its rows change. The scroller is a size container
          (the File column's width follows its own), and WebKit lays a size container out before
          it styles the rows just put into it: when End or Home replaces every drawn row, the
          content was short for that moment and the scroll position was cut back to it, leaving
          the view where it was. */}
      <div class="file-table-height" style={{ minHeight: `${HEADER_HEIGHT + count * ROW_HEIGHT}px` }}>
        <table class="file-table" role="presentation">
          <colgroup>
            <col style={{ width: '32px' }} />
            <col class="file-table-file-col" />
            <col style={{ width: '88px' }} />
            <col style={{ width: '68px' }} />
            <col style={{ width: '78px' }} />
            <col style={{ width: '48px' }} />
            <col style={{ width: '44px' }} />
            <col style={{ width: '44px' }} />
            <col style={{ width: '48px' }} />
          </colgroup>
          <thead role="rowgroup">
            <tr role="row" aria-rowindex={1}>
              {COLUMNS.map(({ label, title, right }) => (
                <th key={label} role="columnheader" class={right ? 'label file-table-right' : 'label'} title={title}>
                  {label}
                </th>
              ))}
            </tr>
          </thead>
          <tbody role="rowgroup">
            <Filler rows={first} />
            {files.slice(first, drawn).map((file, i) => (
              <FileRow
                key={file.path}
                file={file}
                rank={first + i + 1}
                selected={file.path === selected}
                active={active === first + i}
                nameAtEnd={namesAtEnd.has(file.path)}
                onPick={pick}
              />
            ))}
            <Filler rows={count - drawn} />
          </tbody>
        </table>
      </div>
    </div>
  );
}
