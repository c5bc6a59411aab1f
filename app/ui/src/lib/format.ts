// How figures are written on the page. Values are rounded only for display.

// The nearest integer, an exact half going up (towards positive infinity): 2.5 → 3, −2.5 → −2.
export function round(value: number): number {
  // Math.round gives −0 for values in [−0.5, 0); a figure never reads "-0".
  return Math.round(value) + 0;
}

// Fixed-point text with the given number of decimals, an exact half going away from zero
// (44.5 → "45", −44.5 → "-45"). "Exact" is the stored binary value: 2.45 is held a little above
// the half and gives "2.5", 0.35 a little below and gives "0.3".
export function fixed(value: number, decimals: 0 | 1): string {
  const text = value.toFixed(decimals);
  // A negative value that rounds to zero would read "-0" or "-0.0".
  return /^-0(\.0)?$/.test(text) ? text.slice(1) : text;
}

// A share from 0 to 1 as a whole percentage, rounded: 0.625 → "63%".
export function percent(share: number): string {
  return `${round(share * 100)}%`;
}
