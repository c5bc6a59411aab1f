// Scan history entries for the tests: one builder with plain defaults, and a larger history of
// 60 scans over 8 repositories for looking at full views.
import type { ScanEntry, Severity, Summary } from '../../src/app/records';

export interface ScanSpec {
  id?: string;
  repoPath?: string;
  repoName?: string;
  headBranch?: string;
  scannedAt?: number;
  analyzedCommits?: number;
  codeOnly?: boolean;
  counts?: [critical: number, high: number, medium: number, low: number];
  trackedFiles?: number;
  top?: [Severity, number] | null;
}

let nextId = 1;

export function scan(spec: ScanSpec = {}): ScanEntry {
  const repoPath = spec.repoPath ?? '/home/ada/src/app';
  const [critical, high, medium, low] = spec.counts ?? [1, 2, 3, 4];
  const summary: Summary = {
    trackedFiles: spec.trackedFiles ?? 100,
    critical,
    high,
    medium,
    low,
    contributors: 3,
    bugfixCommits: 10,
    bugfixRatio: 0.1,
    mergeCommits: 2,
    conflictedMerges: 0,
    testedChanges: 5,
    measuredChanges: 20,
    knowledgeRiskFiles: 1,
  };
  const top = spec.top === undefined ? (['high', 61.5] as [Severity, number]) : spec.top;
  return {
    id: spec.id ?? String(nextId++),
    repoPath,
    repoName: spec.repoName ?? repoPath.split('/').filter(Boolean).pop() ?? repoPath,
    headBranch: spec.headBranch ?? 'main',
    scannedAt: spec.scannedAt ?? 1_700_000_000,
    analyzedCommits: spec.analyzedCommits ?? 1234,
    codeOnly: spec.codeOnly ?? true,
    durationMs: 900,
    summary,
    topHotspots: top ? [{ path: 'src/core.c', severity: top[0], riskScore: top[1] }] : [],
  };
}

const REPOSITORIES: [path: string, branch: string, files: number][] = [
  ['/home/ada/src/kernel-scheduler', 'master', 18_412],
  ['/home/ada/src/payments-gateway-service-with-a-very-long-folder-name', 'release/2024.11', 2_310],
  ['/home/ada/work/web', 'main', 1_204],
  ['/home/ada/work/mobile', 'develop', 986],
  ['/srv/git/infra', 'main', 412],
  ['/home/ada/src/parser', 'trunk', 233],
  ['/home/ada/src/docs-site', 'gh-pages', 150],
  ['/home/ada/src/tiny', 'main', 12],
];

// 60 scans of 8 repositories, newest first as the history lists them, the newest made `now`
// minus a few minutes and the oldest some months before.
export function manyScans(now: number): ScanEntry[] {
  const entries: ScanEntry[] = [];
  for (let i = 0; i < 60; i++) {
    const [repoPath, headBranch, files] = REPOSITORIES[(i * 3) % REPOSITORIES.length];
    const wave = (i * 7) % 11;
    const critical = repoPath.endsWith('tiny') ? 0 : (wave + files) % 23;
    const high = (wave * 3 + files) % 41;
    const severity: Severity = critical > 0 ? 'critical' : high > 0 ? 'high' : 'low';
    entries.push(
      scan({
        id: String(1_700_000_000_000 + i),
        repoPath,
        headBranch,
        scannedAt: now - 300 - i * i * 3600,
        analyzedCommits: 40 + ((files * (i + 1)) % 90_000),
        codeOnly: i % 5 !== 2,
        counts: [critical, high, (wave * 5 + files) % 120, files % 900],
        trackedFiles: files,
        top: repoPath.endsWith('docs-site') ? null : [severity, 100 - wave * 3.5],
      }),
    );
  }
  return entries;
}
