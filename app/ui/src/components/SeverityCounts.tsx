// A summary's four counts, critical to low, each beside a square in its severity's colour. Only
// the colour tells them apart: assistive technology hears them in words instead (spokenCounts),
// from the row that shows them.
import type { Severity, Summary } from '../app/records';
import { severityColors } from '../theme/labels';
import './SeverityCounts.css';

const ORDER: Severity[] = ['critical', 'high', 'medium', 'low'];

export function SeverityCounts({ summary, class: extra }: { summary: Summary; class?: string }) {
  return (
    <span class={extra ? `severity-counts ${extra}` : 'severity-counts'} aria-hidden="true">
      {ORDER.map((severity) => (
        <span key={severity} class="severity-count" data-severity={severity}>
          <span class="severity-square" style={{ background: severityColors[severity] }} />
          <span class="num">{summary[severity]}</span>
        </span>
      ))}
    </span>
  );
}
