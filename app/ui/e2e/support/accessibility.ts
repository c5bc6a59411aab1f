// axe-core's rules over the window's views, as the website's pages are judged by them
// (tests/support/accessibility): the critical and serious findings, each as one line.
import type { Page } from 'playwright-core';
import { accessibilityFindings } from '../../../../tests/support/accessibility/findings.mjs';

// Text colour on background colour, as axe reports them, that the theme sets on purpose.
const EXEMPT = new Set<string>([
  // --color-faint (#6b6b6b) for captions, hints and the quieter figures: 3.71:1 on --color-base
  // (#0a0a0a), 3.45:1 on --color-panel (#141414), 3.09:1 on --color-raised (#1f1f1f, the
  // selected row)
  '#6b6b6b on #0a0a0a',
  '#6b6b6b on #141414',
  '#6b6b6b on #1f1f1f',
  // --color-critical (#e5484d), a critical file's score in the selected row: 4.21:1 on
  // --color-raised
  '#e5484d on #1f1f1f',
]);

// `within`: a selector of the part to judge (the whole window when absent).
export function windowFindings(page: Page, within?: string): Promise<string[]> {
  return accessibilityFindings(page, { within, exempt: EXEMPT });
}
