// The report's totals: how many files need attention, the severity mix, the test and knowledge
// figures, and a line of history facts.
import type { ReportHeads, Severity } from '../../app/records';
import { historyYears } from '../../lib/charts';
import { fixed, round } from '../../lib/format';
import { groupedCount as grouped } from '../../lib/numbers';
import { severityColors } from '../../theme/labels';
import './SummaryStrip.css';

const SEVERITIES: Severity[] = ['critical', 'high', 'medium', 'low'];

// The colour of the share of changes that came with a test.
function testedColor(ratio: number): string {
  if (ratio < 0.1) return 'var(--color-critical)';
  if (ratio < 0.3) return 'var(--color-high)';
  return 'var(--color-fg)';
}

function SeverityMix({ counts }: { counts: Record<Severity, number> }) {
  const total = SEVERITIES.reduce((sum, severity) => sum + counts[severity], 0);
  const label = SEVERITIES.map((severity) => `${counts[severity]} ${severity}`).join(', ');
  return (
    <div class="summary-mix">
      <div class="summary-bar" role="img" aria-label={label}>
        {SEVERITIES.filter((severity) => counts[severity] > 0).map((severity) => (
          <span
            key={severity}
            class="summary-bar-segment"
            title={`${counts[severity]} ${severity}`}
            style={{
              width: `${total > 0 ? (counts[severity] / total) * 100 : 0}%`,
              background: severityColors[severity],
            }}
          />
        ))}
      </div>
      <div class="summary-legend">
        {SEVERITIES.map((severity) => (
          <span key={severity} class="summary-legend-item" title={`${counts[severity]} ${severity}`}>
            <span class="summary-legend-mark" style={{ background: severityColors[severity] }} />
            <span class="num summary-legend-count">{counts[severity]}</span>
            <span class="summary-legend-word">{severity}</span>
          </span>
        ))}
      </div>
    </div>
  );
}

function Figure(props: { value: string; color: string; caption: string; tooltip: string }) {
  return (
    <div class="summary-figure" title={props.tooltip}>
      <div class="num summary-figure-value" style={{ color: props.color }}>
        {props.value}
      </div>
      <div class="label">{props.caption}</div>
    </div>
  );
}

export function SummaryStrip({ report }: { report: ReportHeads }) {
  const summary = report.summary;
  const counts = {
    critical: summary.critical,
    high: summary.high,
    medium: summary.medium,
    low: summary.low,
  };
  const attention = summary.critical + summary.high;
  const tested = summary.testedChanges ?? 0;
  const measured = summary.measuredChanges ?? 0;
  const knowledge = summary.knowledgeRiskFiles ?? 0;
  const years = historyYears(report.firstCommit, report.lastCommit);
  return (
    <div class="summary-strip">
      <div class="summary-main">
        <div class="summary-attention">
          <span
            class="num summary-attention-count"
            style={{ color: attention > 0 ? 'var(--color-critical)' : 'var(--color-fg)' }}
          >
            {grouped(attention)}
          </span>
          <span class="summary-attention-text">
            {attention === 1 ? 'file needs' : 'files need'}
            {' attention'}
            <span class="summary-attention-of">
              {'of '}
              {grouped(summary.trackedFiles)}
            </span>
          </span>
        </div>
        <SeverityMix counts={counts} />
        {(measured > 0 || knowledge > 0) && (
          <div class="summary-figures">
            {measured > 0 && (
              <Figure
                value={`${round((tested / measured) * 100)}%`}
                color={testedColor(tested / measured)}
                caption="changed with tests"
                tooltip={`Across the repository, ${grouped(tested)} of ${grouped(measured)} changes came in a commit that also touched a test`}
              />
            )}
            {knowledge > 0 && (
              <Figure
                value={String(knowledge)}
                color="var(--color-high)"
                caption="knowledge risk"
                tooltip="Files mostly written by someone who has stopped committing"
              />
            )}
          </div>
        )}
      </div>
      <div class="summary-facts">
        <span class="summary-fact">
          <span class="num summary-lead">{grouped(report.analyzedCommits)}</span>
          {' commits'}
          {years > 0 && (
            <>
              {' / '}
              <span class="num">{years}</span>y
            </>
          )}
        </span>
        <span class="summary-fact">
          <span class="num summary-lead">{round(summary.bugfixRatio * 100)}%</span>
          {' fixes ('}
          <span class="num">{grouped(summary.bugfixCommits)}</span>)
        </span>
        <span class="summary-fact">
          <span class="num summary-lead">{grouped(summary.conflictedMerges)}</span>
          {' conflicts / '}
          <span class="num">{grouped(summary.mergeCommits)}</span>
          {' merges'}
        </span>
        <span class="summary-fact">
          <span class="num summary-lead">{grouped(summary.contributors)}</span>
          {' authors'}
        </span>
        <span class="summary-fact summary-fact-end">
          {report.ignoreRules > 0 && (
            <span title={`${report.ignoreRules} patterns from .quarnignore`}>
              {'.quarnignore '}
              <span class="num">{report.ignoreRules}</span>
            </span>
          )}
          <span class="num">{fixed(report.durationMs / 1000, 1)}s</span>
        </span>
      </div>
    </div>
  );
}
