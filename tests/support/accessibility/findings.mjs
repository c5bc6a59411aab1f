// axe-core's rules over a page as it stands, for the website's and the window's browser tests
// alike: the critical and serious findings, each as one line. What is hidden is not judged, so a
// dialog or a menu is judged open. Contrast findings in colours a look sets on purpose are left
// out only where the caller lists them: `exempt` holds "#fg on #bg" as axe reports the pair.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// `within`: a selector of the part to judge (the whole page when absent).
export async function accessibilityFindings(page, { within, exempt = new Set() } = {}) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ content: axeSource });
  // Colours are judged where they end: a colour caught half-way through its transition (a tab
  // easing from selected to not) is no colour of the look.
  await page.evaluate(() =>
    Promise.all(document.getAnimations()
      .filter((a) => a.effect?.getComputedTiming().iterations !== Infinity)
      .map((a) => a.finished.catch(() => {}))));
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
      const contrast = v.id === 'color-contrast' && n.data?.fgColor;
      if (contrast && exempt.has(`${n.data.fgColor} on ${n.data.bgColor}`)) continue;
      const detail = contrast
        ? `${n.data.fgColor} on ${n.data.bgColor} at ${n.data.contrastRatio}:1`
        : n.summary.replace(/\s+/g, ' ').slice(0, 160);
      found.push(`${v.id} at ${n.target}: ${detail}`);
    }
  }
  return found;
}
