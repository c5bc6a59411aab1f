// The newest scans of the history, one row each; a row opens its scan.
import type { ScanEntry } from '../../app/records';
import { BranchChip } from '../../components/BranchChip';
import { SeverityCounts } from '../../components/SeverityCounts';
import { VisibleText } from '../../components/VisibleText';
import { wholeScore } from '../../lib/numbers';
import { relativeTime } from '../../lib/relativeTime';
import { visibleText } from '../../lib/visibleText';
import { severityColors } from '../../theme/labels';

export function RecentScanRow({ entry, onOpen }: { entry: ScanEntry; onOpen: (entry: ScanEntry) => void }) {
  const top = entry.topHotspots[0];
  return (
    <button type="button" class="recent-row focus-inside" onClick={() => onOpen(entry)}>
      <span class="recent-name-line">
        <span class="recent-name" title={visibleText(entry.repoName)}>
          <VisibleText text={entry.repoName} />
        </span>
        <BranchChip branch={entry.headBranch} />
      </span>
      <SeverityCounts summary={entry.summary} class="severity-counts-wide" />
      {/* The slot stays without a score, so the counts of all rows line up. */}
      <span class="recent-score-slot">
        {top && (
          <span class="num recent-score" style={{ color: severityColors[top.severity] }}>
            {wholeScore(top.riskScore)}
          </span>
        )}
      </span>
      <span class="recent-time">{relativeTime(entry.scannedAt)}</span>
    </button>
  );
}
