// What the figures of a scan row say in words, for assistive technology: the eye tells the four
// counts apart by their squares' colours, and the score and the commit count by their places.
import type { Summary } from '../app/records';
import { groupedCount, wholeScore } from './numbers';

// "2 critical, 3 high, 16 medium, 56 low"
export function spokenCounts(summary: Summary): string {
  return `${summary.critical} critical, ${summary.high} high, ${summary.medium} medium, ${summary.low} low`;
}

// The risk score of the scan's first file.
export function spokenScore(riskScore: number): string {
  return `highest risk ${wholeScore(riskScore)}`;
}

export function spokenCommits(commits: number): string {
  return `${groupedCount(commits)} ${commits === 1 ? 'commit' : 'commits'}`;
}

// The figures of a row, in the order it shows them, each told apart from the next.
export function spokenList(parts: (string | null | undefined | false)[]): string {
  return parts.filter((part): part is string => !!part).join(', ');
}
