// Words and colours shared by every view.
import type { FileKind, Severity, SplitVerdict, Trend } from '../app/records';

export const severityLabels: Record<Severity, string> = {
  critical: 'Critical',
  high: 'High',
  medium: 'Medium',
  low: 'Low',
};

export const severityColors: Record<Severity, string> = {
  critical: 'var(--color-critical)',
  high: 'var(--color-high)',
  medium: 'var(--color-medium)',
  low: 'var(--color-low)',
};

export const trendLabels: Record<Trend, string> = {
  rising: 'Rising',
  stable: 'Stable',
  cooling: 'Cooling',
  dormant: 'Dormant',
};

export const trendMarks: Record<Trend, string> = {
  rising: '↑',
  stable: '→',
  cooling: '↓',
  dormant: '·',
};

export const kindLabels: Record<FileKind, string> = {
  code: 'Code',
  docs: 'Docs',
  config: 'Config',
  test: 'Test',
};

export const verdictLabels: Record<SplitVerdict, string> = {
  split: 'Split it',
  keep: 'Keep as one',
  inconclusive: 'Unclear',
};

export const verdictColors: Record<SplitVerdict, string> = {
  split: 'var(--color-critical)',
  keep: 'var(--color-medium)',
  inconclusive: 'var(--color-muted)',
};

export const phaseLabels: Record<string, string> = {
  commits: 'Reading commit history',
  files: 'Measuring current state',
  scoring: 'Computing risk',
};

// The words for an analysis phase; any phase the table does not know reads "Analyzing".
export function phaseLabel(phase: string): string {
  return Object.prototype.hasOwnProperty.call(phaseLabels, phase) ? phaseLabels[phase] : 'Analyzing';
}
