// One repository of the scan list: its newest scan in the head, the number of scans, Re-scan and
// Remove in the foot, and all its scans when expanded. The head's name reads as it shows, the
// figures in words: "express main /home/ada/src/express 2 critical, 3 high, 16 medium, 56 low,
// first scan, highest risk 90, 6,158 commits, 1m ago".
import type { ScanEntry } from '../../app/records';
import { BranchChip } from '../../components/BranchChip';
import { SeverityCounts } from '../../components/SeverityCounts';
import { Spoken } from '../../components/Spoken';
import { VisibleText } from '../../components/VisibleText';
import { groupedCount, wholeScore } from '../../lib/numbers';
import { relativeTime } from '../../lib/relativeTime';
import type { RepoGroup } from '../../lib/scanGroups';
import { spokenCommits, spokenCounts, spokenList, spokenScore } from '../../lib/spokenFigures';
import { visibleText } from '../../lib/visibleText';
import { severityColors } from '../../theme/labels';
import { CriticalDelta, deltaDisplay } from './CriticalDelta';

interface RepoCardProps {
  group: RepoGroup;
  expanded: boolean;
  onToggle: () => void;
  onOpenScan: (entry: ScanEntry) => void;
  onRescan: (entry: ScanEntry) => void;
  onDelete: (id: string) => void;
}

function RemoveButton({ onClick }: { onClick: () => void }) {
  return (
    <button type="button" class="card-action card-remove" onClick={onClick}>
      Remove
    </button>
  );
}

export function RepoCard({ group, expanded, onToggle, onOpenScan, onRescan, onDelete }: RepoCardProps) {
  const { latest } = group;
  const top = latest.topHotspots[0];
  const several = group.scans.length > 1;
  const delta = deltaDisplay(group.delta);
  const figures = spokenList([
    spokenCounts(latest.summary),
    top && (delta.tooltip ?? delta.text),
    top && spokenScore(top.riskScore),
    spokenCommits(latest.analyzedCommits),
    relativeTime(latest.scannedAt),
  ]);
  return (
    <article class="repo-card" aria-label={visibleText(group.repoName)}>
      <button type="button" class="repo-card-head focus-inside" onClick={() => onOpenScan(latest)}>
        <span class="repo-card-who">
          <span class="repo-card-title">
            <span class="repo-card-name" title={visibleText(group.repoName)}>
              <VisibleText text={group.repoName} />
            </span>
            <BranchChip branch={latest.headBranch} />
            {!latest.codeOnly && <span class="repo-card-all-files">all files</span>}
          </span>
          <span class="repo-card-path" title={visibleText(group.repoPath)}>
            <VisibleText text={group.repoPath} />
          </span>
        </span>
        <Spoken text={figures} />
        <span class="repo-card-risk" aria-hidden="true">
          <SeverityCounts summary={latest.summary} />
          {top && (
            <span class="repo-card-trend">
              <CriticalDelta delta={group.delta} />
              <span class="num repo-card-score" style={{ color: severityColors[top.severity] }}>
                {wholeScore(top.riskScore)}
              </span>
            </span>
          )}
        </span>
        <span class="repo-card-when" aria-hidden="true">
          <span class="num repo-card-commits">{groupedCount(latest.analyzedCommits)}</span>
          <span class="repo-card-time">{relativeTime(latest.scannedAt)}</span>
        </span>
      </button>
      <div class="repo-card-foot">
        {several ? (
          <button type="button" class="repo-card-count" aria-expanded={expanded} onClick={onToggle}>
            <span class={expanded ? 'repo-card-chevron repo-card-chevron-open' : 'repo-card-chevron'} aria-hidden="true">
              ›
            </span>
            {group.scans.length} scans
          </button>
        ) : (
          <span class="repo-card-count repo-card-count-one">1 scan</span>
        )}
        <span class="repo-card-actions">
          <button type="button" class="card-action" onClick={() => onRescan(latest)}>
            Re-scan
          </button>
          <RemoveButton onClick={() => onDelete(latest.id)} />
        </span>
      </div>
      {expanded && several && (
        <ul class="repo-card-scans">
          {group.scans.map((entry) => (
            <li key={entry.id} class="repo-card-scan">
              <button type="button" class="repo-card-scan-open focus-inside" onClick={() => onOpenScan(entry)}>
                <Spoken text={spokenList([relativeTime(entry.scannedAt), spokenCounts(entry.summary)])} />
                <span class="repo-card-scan-time" aria-hidden="true">
                  {relativeTime(entry.scannedAt)}
                </span>
                <SeverityCounts summary={entry.summary} />
              </button>
              <RemoveButton onClick={() => onDelete(entry.id)} />
            </li>
          ))}
        </ul>
      )}
    </article>
  );
}
