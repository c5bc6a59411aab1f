// axe-core's rules over a page of the website (tests/support/accessibility). Contrast findings in
// the colours the website's look sets for its texts are left out: they are the design's, listed
// in EXEMPT with their ratios.
import { accessibilityFindings as findings } from '../../../support/accessibility/findings.mjs';

// Text colour on background colour, as axe reports them, that the look sets on purpose.
const EXEMPT = new Set([
  // --faint (#6b6b6b) for labels, hints and the table's headings, as axe measures them: 3.71:1 on
  // --base (#0a0a0a), 3.45:1 on --panel (#141414), 3.09:1 on --raised (#1f1f1f), 3.59:1 on a
  // hovered row (#0f0f0f)
  '#6b6b6b on #0a0a0a', '#6b6b6b on #141414', '#6b6b6b on #1f1f1f', '#6b6b6b on #0f0f0f',
]);

// `within`: a selector of the part to judge (the whole page when absent).
export function accessibilityFindings(page, within) {
  return findings(page, { within, exempt: EXEMPT });
}
