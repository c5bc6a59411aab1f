// The ranked files as a table, in report order; a row selects its file. Every file has its row,
// but only the rows in and near the visible part of the scrolled table are in the page: a real
// history gives thousands of files, and drawing them all would hold the window for seconds.
import { Component } from 'preact';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { FileMetrics } from '../../app/records';
import { fixed } from '../../lib/format';
import { severityColors, severityLabels, trendLabels, trendMarks } from '../../theme/labels';
import { ActivitySparkline } from '../detail/ActivitySparkline';
import { PathCell } from './PathCell';
import './FileTable.css';

interface FileTableProps {
  files: FileMetrics[];
  selected: string | null;
  onSelect: (path: string) => void;
}

// Every row has this height (cells of one line, the stylesheet fixes it), so the rows of a
// scrolled position are known without measuring them.
export const ROW_HEIGHT = 27;
const HEADER_HEIGHT = 30;
// Rows drawn beyond each edge of the visible part, so scrolling shows no gap.
const OVERSCAN = 12;

interface RowProps {
  file: FileMetrics;
  rank: number;
  selected: boolean;
  onSelect: (path: string) => void;
}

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
      next.rank !== now.rank ||
      next.onSelect !== now.onSelect
    );
  }

  render({ file, rank, selected, onSelect }: RowProps) {
    const color = severityColors[file.severity];
    return (
      <tr
        class={selected ? 'file-row file-row-selected' : 'file-row'}
        style={selected ? { '--row-mark': color } : undefined}
        aria-rowindex={rank + 1}
        aria-selected={selected}
        onClick={() => onSelect(file.path)}
      >
        <td class="num file-table-rank">{rank}</td>
        <td>
          <PathCell path={file.path} />
        </td>
        <td>
          <span class="file-table-risk">
            <span class="num file-table-score" style={{ color }}>
              {fixed(file.riskScore, 0)}
            </span>
            <span class="file-table-severity">{severityLabels[file.severity]}</span>
          </span>
        </td>
        <td>
          <ActivitySparkline values={file.activity} severity={file.severity} height={14} />
        </td>
        <td>
          <span class={file.trend === 'rising' ? 'file-table-trend file-table-rising' : 'file-table-trend'}>
            <span>{trendMarks[file.trend]}</span>
            <span>{trendLabels[file.trend]}</span>
          </span>
        </td>
        <td class="num file-table-figure">{file.changes}</td>
        <td class="num file-table-figure">
          <Count value={file.bugfixes} />
        </td>
        <td class="num file-table-figure">
          <Count value={file.conflicts} />
        </td>
        <td class="num file-table-figure">{file.authors}</td>
      </tr>
    );
  }
}

interface Window {
  first: number;
  last: number;
}

// The rows to draw for a scroll position and visible height.
function rowsInView(count: number, scrollTop: number, height: number): Window {
  const top = Math.max(0, scrollTop - HEADER_HEIGHT);
  const first = Math.max(0, Math.floor(top / ROW_HEIGHT) - OVERSCAN);
  const last = Math.min(count, Math.ceil((top + height) / ROW_HEIGHT) + OVERSCAN);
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

export function FileTable({ files, selected, onSelect }: FileTableProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const [view, setView] = useState<Window>(() => rowsInView(files.length, 0, 1000));
  const follow = () => {
    const element = scroller.current;
    if (!element) return;
    const next = rowsInView(files.length, element.scrollTop, element.clientHeight);
    setView((now) => (now.first === next.first && now.last === next.last ? now : next));
  };
  useLayoutEffect(() => {
    const element = scroller.current;
    if (!element) return;
    follow();
    const observer = new ResizeObserver(follow);
    observer.observe(element);
    return () => observer.disconnect();
  }, [files]);
  const { first } = view;
  const last = Math.min(view.last, files.length);
  return (
    <div class="file-table-scroll" ref={scroller} onScroll={follow}>
      <table class="file-table" aria-rowcount={files.length + 1}>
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
        <thead>
          <tr aria-rowindex={1}>
            <th class="label file-table-right">#</th>
            <th class="label">File</th>
            <th class="label">Risk</th>
            <th class="label">Activity</th>
            <th class="label">Trend</th>
            <th class="label file-table-right">Chg</th>
            <th class="label file-table-right">Fix</th>
            <th class="label file-table-right">Cnf</th>
            <th class="label file-table-right">Aut</th>
          </tr>
        </thead>
        <tbody>
          <Filler rows={first} />
          {files.slice(first, last).map((file, i) => (
            <FileRow
              key={file.path}
              file={file}
              rank={first + i + 1}
              selected={file.path === selected}
              onSelect={onSelect}
            />
          ))}
          <Filler rows={files.length - last} />
        </tbody>
      </table>
    </div>
  );
}
