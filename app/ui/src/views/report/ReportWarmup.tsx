// The report view drawn once, unseen, while the overview is on the screen. The first report a
// window opens ran the view's code and the engine's style and layout of its table and detail pane
// for the first time, within the click's wait; a report opened again came sooner by that much.
// Drawn here with a small made-up report, out of sight and out of the accessibility tree, the
// work is done before the click; the box is taken away once its pane has been painted.
import { useEffect, useState } from 'preact/hooks';
import type { FileMetrics, Report, Severity } from '../../app/records';
import { usePaintedSince } from '../../app/usePaintedSince';
import { ReportView } from '../ReportView';
import './ReportWarmup.css';

const ignore = () => {};
const SEVERITIES: Severity[] = ['critical', 'high', 'medium', 'low'];
const DAY = 86_400;
const LAST = 1_700_000_000;

// Enough rows to fill a tall window's table; every column holds a value of the kind it shows.
function madeUpReport(): Report {
  const files: FileMetrics[] = Array.from({ length: 48 }, (_, i) => ({
    path: `src/part${i % 6}/unit_${i}.c`,
    kind: 'code',
    changes: 96 - i,
    bugfixes: 12,
    bugfixRatio: 0.125,
    authors: 1 + (i % 5),
    conflicts: i % 3,
    lines: 420,
    maxNesting: 4,
    decisions: 31,
    worstFunction: { name: 'parse', lines: 64, decisions: 12 },
    recentChanges: i % 4,
    firstChange: LAST - 900 * DAY,
    lastChange: LAST - i * DAY,
    riskScore: 96 - 2 * i,
    severity: SEVERITIES[i % 4],
    activity: [3, 1, 4, 1],
    pressure: [1, 0, 2, 0],
    trend: 'stable',
    trendRatio: 1,
    factors: {
      changeFrequency: 0.5,
      bugfixPressure: 0.4,
      authorSpread: 0.3,
      conflictRate: 0.1,
      recency: 0.6,
      complexity: 0.7,
    },
    topAuthors: [{ author: 'A', changes: 3, share: 0.5 }],
    couplings: [],
    reasons: [],
    recommendations: [],
  }));
  return {
    repoPath: '/src',
    headBranch: 'main',
    analyzedCommits: 480,
    firstCommit: LAST - 900 * DAY,
    lastCommit: LAST,
    bucketStarts: [LAST - 90 * DAY, LAST - 60 * DAY, LAST - 30 * DAY, LAST],
    bucketDays: 30,
    ignoreRules: 0,
    summary: {
      trackedFiles: 48,
      critical: 12,
      high: 12,
      medium: 12,
      low: 12,
      contributors: 5,
      bugfixCommits: 60,
      bugfixRatio: 0.125,
      mergeCommits: 20,
      conflictedMerges: 2,
    },
    files,
    durationMs: 1,
  };
}

export function ReportWarmup({ onDone }: { onDone: () => void }) {
  const [report] = useState(madeUpReport);
  // The view draws its table first and the detail pane in the frame after: both are painted once
  // a frame has been painted since the first one was.
  const tablePainted = usePaintedSince(report);
  const panePainted = usePaintedSince(tablePainted) && tablePainted;
  useEffect(() => {
    if (panePainted) onDone();
  }, [panePainted, onDone]);
  return (
    <div class="report-warmup" aria-hidden="true" inert>
      <ReportView
        report={report}
        selected={report.files[0].path}
        onSelect={ignore}
        view="list"
        onView={ignore}
        codeOnly
        onToggleCodeOnly={ignore}
        loading={false}
        onExport={ignore}
        exported={false}
        onBack={ignore}
        mapSize={{ current: { width: 0, height: 0 } }}
      />
    </div>
  );
}
