// One open report: the top bar, the summary strip, the ranked files as a table or a map, and
// the selected file's detail pane. Every figure is derived from the report on each display;
// the state behind the controls belongs to the shell.
import { useState } from 'preact/hooks';
import { hasDetails, isDetailed, type FileHead, type ReportHeads } from '../app/records';
import { usePaintedSince } from '../app/usePaintedSince';
import { FileDetailPane } from './detail/FileDetailPane';
import { FileTable } from './report/FileTable';
import { ReportTopBar } from './report/ReportTopBar';
import { SummaryStrip } from './report/SummaryStrip';
import { Treemap, type MapSize } from './report/Treemap';
import './ReportView.css';

export type ReportBody = 'list' | 'heatmap';

export interface ReportViewProps {
  // A stored report's files come as heads first; their details follow soon after.
  report: ReportHeads;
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
  // The map's last measured size, kept while the view gives way to the progress view.
  mapSize: { current: MapSize };
  // While a stored report's files are still arriving: how many it has (`report` holds the first
  // of them).
  files?: number;
}

export function ReportView(props: ReportViewProps) {
  const { report, selected, onSelect, view, mapSize, files, ...controls } = props;
  const file = selected == null ? undefined : report.files.find((entry) => entry.path === selected);
  const marked = file ? file.path : null;
  // The view is drawn anew for each report (the shell gives each its own key), and a stored
  // report's first look and the whole of it are one report here.
  const [openedAsFirstLook] = useState(files !== undefined);
  return (
    <div class="report-view">
      <ReportTopBar
        repoPath={report.repoPath}
        headBranch={report.headBranch}
        view={view}
        detailed={isDetailed(report)}
        {...controls}
      />
      <SummaryStrip report={report} />
      <div class="report-row">
        <div class={`report-body report-body-${view}`}>
          {view === 'list' ? (
            <FileTable files={report.files} rows={files} selected={marked} onSelect={onSelect} />
          ) : (
            <Treemap files={report.files} selected={marked} onSelect={onSelect} lastSize={mapSize} />
          )}
        </div>
        <ReportAside report={report} file={file} atOnce={openedAsFirstLook} />
      </div>
    </div>
  );
}

// A report's files come first; its detail pane follows once the frame with them is on the
// screen. A stored report's first look comes with its pane (`atOnce`): the rest of the report is
// read part by part as it arrives, each part's task ahead of the one that would draw a pane left
// for later, so that pane stood blank beside the selected first row until the whole report was
// in. The wait lives here, so that the frame's end draws the pane again, not the whole view.
// A file whose details are still on their way gets its pane when they come.
function ReportAside({ report, file, atOnce }: { report: ReportHeads; file?: FileHead; atOnce: boolean }) {
  const painted = usePaintedSince(null);
  let body = null;
  if (!(painted || atOnce)) {
    // The pane waits for the frame.
  } else if (!file) {
    body = <div class="report-aside-empty">Select a file to see the causes.</div>;
  } else if (hasDetails(file)) {
    body = (
      <FileDetailPane file={file} repoPath={report.repoPath} bucketStarts={report.bucketStarts} bucketDays={report.bucketDays} />
    );
  }
  return <aside class="report-aside">{body}</aside>;
}
