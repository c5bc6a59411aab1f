// The overview's figures, drawn from the scan history. A repository counts once, by its newest
// scan: the history comes newest first, so that is the first entry with its path.
import type { ScanEntry } from '../app/records';

export interface RepoRisk {
  repoPath: string;
  name: string;
  critical: number;
  high: number;
}

export interface Overview {
  repos: number;
  // Every repository, most critical + high first; equal sums keep the history's order, so the
  // more recently scanned repository comes first.
  perRepo: RepoRisk[];
  critical: number;
  high: number;
  medium: number;
  low: number;
  files: number;
}

// How many repositories the "Risk by repository" card lists.
export const REPO_ROWS = 6;

export function deriveOverview(scans: ScanEntry[]): Overview {
  const newest = new Map<string, ScanEntry>();
  for (const entry of scans) {
    if (!newest.has(entry.repoPath)) newest.set(entry.repoPath, entry);
  }
  const overview: Overview = { repos: newest.size, perRepo: [], critical: 0, high: 0, medium: 0, low: 0, files: 0 };
  for (const entry of newest.values()) {
    const { critical, high, medium, low, trackedFiles } = entry.summary;
    overview.perRepo.push({ repoPath: entry.repoPath, name: entry.repoName, critical, high });
    overview.critical += critical;
    overview.high += high;
    overview.medium += medium;
    overview.low += low;
    overview.files += trackedFiles;
  }
  // Array sorting is stable, which keeps the history's order among equal sums.
  overview.perRepo.sort((a, b) => b.critical + b.high - (a.critical + a.high));
  return overview;
}

// The rows the card shows, and the critical + high that fills a whole bar (at least 1).
export function repoBars(overview: Overview): { rows: RepoRisk[]; scale: number } {
  const scale = overview.perRepo.reduce((most, row) => Math.max(most, row.critical + row.high), 1);
  return { rows: overview.perRepo.slice(0, REPO_ROWS), scale };
}
