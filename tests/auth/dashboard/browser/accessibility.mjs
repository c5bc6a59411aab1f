// axe-core's rules over a page as it stands (what is hidden is not judged, so a dialog is judged
// open): the critical and serious findings, each as one line. Contrast findings in the colours the
// website's look sets for its texts are left out: they are the design's, listed in EXEMPT.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// Text colour on background colour, as axe reports them, that the look sets on purpose.
const EXEMPT = new Set([
  // --faint (#6b6b6b) for labels, hints and the table's headings, on --base, --panel and --raised
  '#6b6b6b on #0a0a0a', '#6b6b6b on #141414', '#6b6b6b on #1f1f1f', '#6b6b6b on #0f0f0f',
]);

// `within`: a selector of the part to judge (the whole page when absent).
export async function accessibilityFindings(page, within) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ content: axeSource });
  const violations = await page.evaluate(async (selector) => {
    const result = await window.axe.run(selector ?? document, { resultTypes: ['violations'] });
    return result.violations
      .filter((v) => v.impact === 'critical' || v.impact === 'serious')
      .map((v) => ({
        id: v.id,
        nodes: v.nodes.map((n) => ({ target: n.target.join(' '), data: n.any[0]?.data ?? null, summary: n.failureSummary })),
      }));
  }, within);
  const found = [];
  for (const v of violations) {
    for (const n of v.nodes) {
      if (v.id === 'color-contrast' && n.data && EXEMPT.has(`${n.data.fgColor} on ${n.data.bgColor}`)) continue;
      const detail = v.id === 'color-contrast' && n.data
        ? `${n.data.fgColor} on ${n.data.bgColor} at ${n.data.contrastRatio}:1`
        : n.summary.replace(/\s+/g, ' ').slice(0, 160);
      found.push(`${v.id} at ${n.target}: ${detail}`);
    }
  }
  return found;
}
