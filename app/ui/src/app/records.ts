// The records the backend answers with, as their JSON forms carry them.

export type Severity = 'critical' | 'high' | 'medium' | 'low';
export type Trend = 'rising' | 'stable' | 'cooling' | 'dormant';
export type FileKind = 'code' | 'docs' | 'config' | 'test';
export type SplitVerdict = 'split' | 'keep' | 'inconclusive';

export interface Summary {
  trackedFiles: number;
  critical: number;
  high: number;
  medium: number;
  low: number;
  contributors: number;
  bugfixCommits: number;
  bugfixRatio: number;
  mergeCommits: number;
  conflictedMerges: number;
  testedChanges?: number;
  measuredChanges?: number;
  knowledgeRiskFiles?: number;
}

export interface RiskFactors {
  changeFrequency: number;
  bugfixPressure: number;
  authorSpread: number;
  conflictRate: number;
  recency: number;
  complexity: number;
}

export interface WorstFunction {
  name: string;
  lines: number;
  decisions: number;
}

export interface Coupling {
  path: string;
  together: number;
  strength: number;
}

export interface Ownership {
  owner: string;
  share: number;
  lastSeen: number;
  silentDays: number;
}

export interface AuthorShare {
  author: string;
  changes: number;
  share: number;
  lastChange?: number;
}

export interface Reason {
  kind: string;
  text: string;
  impact: number;
}

export interface FileMetrics {
  path: string;
  kind: FileKind;
  changes: number;
  bugfixes: number;
  bugfixRatio: number;
  authors: number;
  conflicts: number;
  lines: number;
  maxNesting: number;
  decisions: number;
  worstFunction: WorstFunction | null;
  recentChanges: number;
  firstChange: number;
  lastChange: number;
  riskScore: number;
  severity: Severity;
  activity: number[];
  pressure: number[];
  trend: Trend;
  trendRatio: number;
  factors: RiskFactors;
  topAuthors: AuthorShare[];
  couplings: Coupling[];
  testedChanges?: number;
  testCochange?: number;
  hasDedicatedTest?: boolean;
  carriesOwnTests?: boolean;
  ownership?: Ownership | null;
  reasons: Reason[];
  recommendations: string[];
}

// What the table and the map read of a file: every member before its details (`factors` on). A
// stored report's files arrive as heads first and get their details soon after.
export type FileHead = Omit<
  FileMetrics,
  | 'factors'
  | 'topAuthors'
  | 'couplings'
  | 'testedChanges'
  | 'testCochange'
  | 'hasDedicatedTest'
  | 'carriesOwnTests'
  | 'ownership'
  | 'reasons'
  | 'recommendations'
>;

export function hasDetails(file: FileHead): file is FileMetrics {
  return 'factors' in file;
}

export interface Report {
  repoPath: string;
  headBranch: string;
  analyzedCommits: number;
  firstCommit: number;
  lastCommit: number;
  bucketStarts: number[];
  bucketDays: number;
  ignoreRules: number;
  summary: Summary;
  files: FileMetrics[];
  durationMs: number;
}

export interface HotspotPreview {
  path: string;
  severity: Severity;
  riskScore: number;
}

export interface ScanEntry {
  id: string;
  repoPath: string;
  repoName: string;
  headBranch: string;
  scannedAt: number;
  analyzedCommits: number;
  codeOnly: boolean;
  durationMs: number;
  summary: Summary;
  topHotspots: HotspotPreview[];
}

export interface AnalysisOptions {
  maxCommits?: number | null;
  sinceDays?: number | null;
  maxFilesPerCommit?: number;
  detectConflicts?: boolean;
  topN?: number;
  minChanges?: number;
  codeOnly?: boolean;
}

export interface AnalysisProgress {
  phase: string;
  current: number;
  total: number;
}

// Something an analysis left out, in a sentence: the event "analysis-warning". The analysis goes
// on.
export interface AnalysisWarning {
  message: string;
}

// What became of an analysis's upload: the event "scan-upload". A deferred or rejected scan is
// offered again by the next sync.
export interface ScanUpload {
  id: string;
  outcome: 'uploaded' | 'deferred' | 'rejected' | 'signed-out';
  reason: string | null;
}

export interface StructureUnit {
  name: string;
  changes: number;
  lines: number;
}

export interface UnitGroup {
  label: string;
  entities: StructureUnit[];
  changes: number;
  lines: number;
  isolation: number;
  suggestedFile: string | null;
}

export interface StructureReport {
  path: string;
  commitsAnalyzed: number;
  entitiesTracked: number;
  groups: UnitGroup[];
  independence: number;
  verdict: SplitVerdict;
  summary: string;
  actions: string[];
}

export interface UpdateStatus {
  currentVersion: string;
  available: string | null;
  notes: string;
  configured: boolean;
  // Why the feed could not be asked; null (or left out) when it answered.
  error?: string | null;
}

export interface AuthStatus {
  available: boolean;
  reason: string | null;
  googleEnabled: boolean;
}

export interface UserProfile {
  id: number;
  email: string;
  displayName: string;
  provider: string;
  avatarUrl: string | null;
}

export interface BeginLogin {
  url: string;
  state: string;
  // Why the browser could not be opened; the sign-in goes on at the address, opened by hand.
  browserError?: string | null;
}

// A report some of whose files may still be heads only.
export type ReportHeads = Omit<Report, 'files'> & { files: FileHead[] };

export function isDetailed(report: ReportHeads): report is Report {
  return report.files.every(hasDetails);
}
