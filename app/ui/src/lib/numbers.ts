// Numbers as the scan lists show them.

const grouping = new Intl.NumberFormat('en-US');

// A count with a comma every three digits: 12,345.
export function groupedCount(count: number): string {
  return grouping.format(count);
}

// A risk score as a whole number: the nearest integer, an exact half going up.
export function wholeScore(score: number): string {
  return String(Math.floor(score + 0.5));
}
