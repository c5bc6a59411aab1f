// The newest scans of the history, one row each; a row opens its scan. Its name reads as the row
// shows it, the figures in words: "express main 2 critical, 3 high, 16 medium, 56 low, highest
// risk 90, 1m ago".
import type { ScanEntry } from '../../app/records';
import { BranchChip } from '../../components/BranchChip';
import { SeverityCounts } from '../../components/SeverityCounts';
import { Spoken } from '../../components/Spoken';
import { VisibleText } from '../../components/VisibleText';
import { wholeScore } from '../../lib/numbers';
import { relativeTime } from '../../lib/relativeTime';
import { spokenCounts, spokenList, spokenScore } from '../../lib/spokenFigures';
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
      <Spoken text={spokenList([spokenCounts(entry.summary), top && spokenScore(top.riskScore), relativeTime(entry.scannedAt)])} />
      <SeverityCounts summary={entry.summary} class="severity-counts-wide" />
      {/* The slot stays without a score, so the counts of all rows line up. */}
      <span class="recent-score-slot" aria-hidden="true">
        {top && (
          <span class="num recent-score" style={{ color: severityColors[top.severity] }}>
            {wholeScore(top.riskScore)}
          </span>
        )}
      </span>
      <span class="recent-time" aria-hidden="true">
        {relativeTime(entry.scannedAt)}
      </span>
    </button>
  );
}
