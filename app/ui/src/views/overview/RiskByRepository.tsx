// The repositories with the most critical and high files, each as a bar on a shared scale.
import { VisibleText } from '../../components/VisibleText';
import type { Overview } from '../../lib/overview';
import { repoBars } from '../../lib/overview';
import { visibleText } from '../../lib/visibleText';

const percent = (count: number, scale: number) => `${(count / scale) * 100}%`;

export function RiskByRepository({ overview }: { overview: Overview }) {
  const { rows, scale } = repoBars(overview);
  return (
    <div class="repo-bars">
      {rows.map((row) => (
        <div key={row.repoPath} class="repo-bar-row">
          <span class="repo-bar-name" title={visibleText(row.name)}>
            <VisibleText text={row.name} />
          </span>
          <span class="repo-bar-track">
            <span class="repo-bar-critical" style={{ width: percent(row.critical, scale) }} />
            <span class="repo-bar-high" style={{ width: percent(row.high, scale) }} />
          </span>
          <span class="num repo-bar-counts">
            <span class="tone-critical">{row.critical}</span>/<span class="tone-high">{row.high}</span>
          </span>
        </div>
      ))}
    </div>
  );
}
