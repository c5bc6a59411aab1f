// Reports made for a test: plain files with every field set, changed where a case needs it.
import type { FileMetrics, Report, Summary } from '../../src/app/records';

// 2023-01-01 00:00 UTC and the report's twelve 30-day buckets from there.
export const HISTORY_START = 1672531200;
export const BUCKET_DAYS = 30;
export const BUCKET_STARTS = Array.from({ length: 12 }, (_, i) => HISTORY_START + i * BUCKET_DAYS * 86400);

export function makeFile(path: string, extra: Partial<FileMetrics> = {}): FileMetrics {
  return {
    path,
    kind: 'code',
    changes: 10,
    bugfixes: 2,
    bugfixRatio: 0.2,
    authors: 3,
    conflicts: 0,
    lines: 120,
    maxNesting: 3,
    decisions: 14,
    worstFunction: null,
    recentChanges: 1,
    firstChange: HISTORY_START + 86400,
    lastChange: HISTORY_START + 300 * 86400,
    riskScore: 42,
    severity: 'medium',
    activity: [1, 0, 2, 0, 0, 1, 3, 0, 0, 1, 1, 1],
    pressure: [0, 10, 20, 20, 25, 30, 30, 28, 26, 25, 24, 22],
    trend: 'stable',
    trendRatio: 1,
    factors: {
      changeFrequency: 0.5,
      bugfixPressure: 0.25,
      authorSpread: 0.3,
      conflictRate: 0,
      recency: 0.1,
      complexity: 0.4,
    },
    topAuthors: [{ author: 'ada@example.com', changes: 7, share: 0.7, lastChange: HISTORY_START + 300 * 86400 }],
    couplings: [],
    testedChanges: 2,
    testCochange: 0.2,
    hasDedicatedTest: true,
    carriesOwnTests: false,
    ownership: null,
    reasons: [{ kind: 'churn', text: 'Changed often.', impact: 0.5 }],
    recommendations: ['Add tests before the next change.'],
    ...extra,
  };
}

export function makeReport(files: FileMetrics[], extra: Partial<Omit<Report, 'summary'>> & { summary?: Partial<Summary> } = {}): Report {
  const count = (severity: string) => files.filter((f) => f.severity === severity).length;
  const { summary, ...rest } = extra;
  return {
    repoPath: '/home/ada/src/demo',
    headBranch: 'main',
    analyzedCommits: 420,
    firstCommit: HISTORY_START,
    lastCommit: HISTORY_START + 360 * 86400,
    bucketStarts: BUCKET_STARTS,
    bucketDays: BUCKET_DAYS,
    ignoreRules: 0,
    summary: {
      trackedFiles: files.length,
      critical: count('critical'),
      high: count('high'),
      medium: count('medium'),
      low: count('low'),
      contributors: 5,
      bugfixCommits: 60,
      bugfixRatio: 0.142857,
      mergeCommits: 30,
      conflictedMerges: 2,
      testedChanges: 40,
      measuredChanges: 200,
      knowledgeRiskFiles: 0,
      ...summary,
    },
    files,
    durationMs: 1250,
    ...rest,
  };
}
