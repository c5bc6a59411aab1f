// The ranked files as a table, in report order; a row selects its file.
import { Component } from 'preact';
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

export function FileTable({ files, selected, onSelect }: FileTableProps) {
  return (
    <table class="file-table">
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
        <tr>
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
        {files.map((file, i) => (
          <FileRow key={file.path} file={file} rank={i + 1} selected={file.path === selected} onSelect={onSelect} />
        ))}
      </tbody>
    </table>
  );
}
