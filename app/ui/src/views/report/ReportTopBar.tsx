// The report's top bar: the way back to the scan list, the repository and branch, and the
// "Source only", List/Map and Export controls.
import { BranchChip } from '../../components/BranchChip';
import { VisibleText } from '../../components/VisibleText';
import { visibleText } from '../../lib/visibleText';
import type { ReportBody, ReportViewProps } from '../ReportView';
import './ReportTopBar.css';

type ReportTopBarProps = Omit<ReportViewProps, 'report' | 'selected' | 'onSelect' | 'mapSize' | 'files'> & {
  repoPath: string;
  headBranch: string;
  // Whether every file has its details: Export writes them out.
  detailed: boolean;
};

export function ReportTopBar(props: ReportTopBarProps) {
  const { view, onView } = props;
  const segment = (id: ReportBody, text: string) => (
    <button
      type="button"
      class={`report-segment focus-inside${view === id ? ' report-segment-active' : ''}`}
      aria-pressed={view === id}
      onClick={() => onView(id)}
    >
      {text}
    </button>
  );
  return (
    <div class="report-top-bar">
      <button type="button" class="report-back" onClick={props.onBack}>
        ← Scans
      </button>
      <span class="report-divider" />
      <span class="report-repo" title={visibleText(props.repoPath)}>
        <VisibleText text={props.repoPath} />
      </span>
      <BranchChip branch={props.headBranch} />
      <div class="report-controls">
        <label class="report-source-only">
          <input
            type="checkbox"
            checked={props.codeOnly}
            disabled={props.loading}
            onChange={props.onToggleCodeOnly}
          />
          Source only
        </label>
        <div class="report-segments">
          {segment('list', 'List')}
          <span class="report-segment-rule" />
          {segment('heatmap', 'Map')}
        </div>
        <div class="report-segments">
          <button
            type="button"
            class="report-segment report-export focus-inside"
            disabled={props.loading || !props.detailed}
            onClick={props.onExport}
          >
            <span class="report-export-text">{props.exported ? 'Saved' : 'Export'}</span>
          </button>
        </div>
      </div>
    </div>
  );
}
