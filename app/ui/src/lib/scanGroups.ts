// The scan history grouped by repository, filtered and sorted as the scans view lists it.
import type { ScanEntry } from '../app/records';

export type ScanSort = 'recent' | 'critical' | 'name';

export interface RepoGroup {
  repoPath: string;
  repoName: string;
  // Newest first; scans made at the same second keep the history's order.
  scans: ScanEntry[];
  latest: ScanEntry;
  // Critical count of the newest scan minus that of the one before; null with only one scan.
  delta: number | null;
}

// Groups open in the order their repositories first occur in the history.
export function groupScans(scans: ScanEntry[]): RepoGroup[] {
  const byPath = new Map<string, ScanEntry[]>();
  for (const entry of scans) {
    const members = byPath.get(entry.repoPath);
    if (members) members.push(entry);
    else byPath.set(entry.repoPath, [entry]);
  }
  return [...byPath].map(([repoPath, members]) => {
    const ordered = [...members].sort((a, b) => b.scannedAt - a.scannedAt);
    const latest = ordered[0];
    return {
      repoPath,
      repoName: latest.repoName,
      scans: ordered,
      latest,
      delta: ordered.length > 1 ? latest.summary.critical - ordered[1].summary.critical : null,
    };
  });
}

// Keeps the groups whose name or path holds the filter text, in any letter case; surrounding
// white space of the text is ignored.
export function filterGroups(groups: RepoGroup[], filterText: string): RepoGroup[] {
  const needle = filterText.trim().toLowerCase();
  if (needle === '') return groups;
  return groups.filter(
    (group) => group.repoName.toLowerCase().includes(needle) || group.repoPath.toLowerCase().includes(needle),
  );
}

const byName = new Intl.Collator();

const comparators: Record<ScanSort, (a: RepoGroup, b: RepoGroup) => number> = {
  recent: (a, b) => b.latest.scannedAt - a.latest.scannedAt,
  critical: (a, b) =>
    b.latest.summary.critical - a.latest.summary.critical || b.latest.scannedAt - a.latest.scannedAt,
  name: (a, b) => byName.compare(a.repoName, b.repoName),
};

// A stable sort: groups that compare equal keep their grouping order.
export function sortGroups(groups: RepoGroup[], sort: ScanSort): RepoGroup[] {
  return [...groups].sort(comparators[sort]);
}

export function repoGroups(scans: ScanEntry[], filterText: string, sort: ScanSort): RepoGroup[] {
  return sortGroups(filterGroups(groupScans(scans), filterText), sort);
}
