// First form of the report view: the repository and its ranked files as lines, with the way
// back to the scan list. The full view (summary strip, table and map, detail pane) takes the
// same inputs.
import type { Report } from '../app/records';
import { ViewFrame } from './ViewFrame';

export type ReportBody = 'list' | 'heatmap';

export interface ReportViewProps {
  report: Report;
  selected: string | null;
  onSelect: (path: string) => void;
  view: ReportBody;
  onView: (view: ReportBody) => void;
  codeOnly: boolean;
  onToggleCodeOnly: () => void;
  loading: boolean;
  onExport: () => void;
  exported: boolean;
  onBack: () => void;
}

export function ReportView({ report, selected, onSelect, onBack }: ReportViewProps) {
  return (
    <ViewFrame title="Report">
      <button type="button" class="view-back" onClick={onBack}>
        ← Scans
      </button>
      <div class="view-line num" title={report.repoPath}>
        {report.repoPath}
      </div>
      {report.files.map((file) => (
        <button
          key={file.path}
          type="button"
          class="view-line view-back num"
          aria-pressed={file.path === selected}
          onClick={() => onSelect(file.path)}
        >
          {file.path}
        </button>
      ))}
    </ViewFrame>
  );
}
