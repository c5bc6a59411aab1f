// Why one file of the report stands out: its score, activity, pressure, code health, test
// safety, structure, reasons, score make-up, couplings, authors and recommendations.
import type { ComponentChildren } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';
import type { FileMetrics } from '../../app/records';
import { VisibleText } from '../../components/VisibleText';
import { changeDate } from '../../lib/dates';
import { fixed, round } from '../../lib/format';
import { visibleText } from '../../lib/visibleText';
import { kindLabels, severityColors, severityLabels, trendLabels, trendMarks } from '../../theme/labels';
import { ActivitySparkline } from './ActivitySparkline';
import { PressureChart } from './PressureChart';
import { SafeToChange } from './SafeToChange';
import { StructurePanel } from './StructurePanel';
import './FileDetailPane.css';

// The row texts of the score breakdown; a key missing here shows as itself.
export const factorLabels: Record<string, string> = {
  changeFrequency: 'Change frequency',
  bugfixPressure: 'Fix pressure',
  authorSpread: 'Spread ownership',
  conflictRate: 'Merge conflicts',
  recency: 'Recent activity',
  complexity: 'Complexity',
};

// A file needs this many changes before its test share means something.
const SAFE_MIN_CHANGES = 5;

interface FileDetailPaneProps {
  file: FileMetrics;
  repoPath: string;
  bucketStarts: number[];
  bucketDays: number;
}

function DetailSection({ title, children }: { title: string; children?: ComponentChildren }) {
  return (
    <section class="detail-section">
      <h3 class="label detail-title">{title}</h3>
      {children}
    </section>
  );
}

function TrendLine({ file }: { file: FileMetrics }) {
  const rising = file.trend === 'rising';
  return (
    <div class="detail-trend">
      <span class="detail-faint">{changeDate(file.firstChange)}</span>
      <span class="detail-trend-middle">
        <span style={{ color: rising ? 'var(--color-fg)' : 'var(--color-muted)' }}>
          {trendMarks[file.trend]}
          <span class="detail-trend-word">{trendLabels[file.trend]}</span>
        </span>
        {(rising || file.trend === 'cooling') && (
          <span class="num detail-faint detail-trend-ratio">{fixed(file.trendRatio, 1)}×</span>
        )}
      </span>
      <span class="detail-faint">{changeDate(file.lastChange)}</span>
    </div>
  );
}

function CodeHealth({ file }: { file: FileMetrics }) {
  const boxes: [number, string][] = [
    [file.maxNesting, 'Max nesting'],
    [file.decisions, 'Branch points'],
    [file.lines, 'Lines'],
  ];
  const worst = file.worstFunction;
  return (
    <>
      <div class="detail-health">
        {boxes.map(([value, caption]) => (
          <div key={caption} class="detail-health-box">
            <div class="num detail-health-value">{value}</div>
            <div class="detail-health-caption">{caption}</div>
          </div>
        ))}
      </div>
      {worst && (
        <div class="detail-worst">
          {'Worst function '}
          <span class="detail-worst-name">
            <VisibleText text={worst.name} />
            ()
          </span>
          {` — ${worst.lines} lines, ${worst.decisions} branch points.`}
        </div>
      )}
    </>
  );
}

function ScoreBreakdown({ file }: { file: FileMetrics }) {
  const entries = Object.entries(file.factors) as [string, number][];
  const top = Math.max(0.001, ...entries.map(([, value]) => value));
  const color = severityColors[file.severity];
  return (
    <div class="detail-list detail-factors">
      {entries.map(([key, value]) => (
        <div key={key} class="detail-factor">
          <span class="detail-factor-label">{factorLabels[key] ?? key}</span>
          <span class="detail-factor-track">
            <span
              class="detail-factor-fill"
              style={{ width: `${(value / top) * 100}%`, background: color, opacity: 0.4 + (0.6 * value) / top }}
            />
          </span>
          <span class="num detail-factor-figure">{round(value * 100)}</span>
        </div>
      ))}
    </div>
  );
}

// A list of shares (couplings, authors): percentage, name with its tooltip, count.
function ShareList(props: { rows: { share: number; name: string; count: number }[]; kind: 'coupling' | 'author' }) {
  return (
    <div class={`detail-list detail-shares-${props.kind}`}>
      {props.rows.map((row, i) => (
        <div key={i} class="detail-share">
          <span class="num detail-share-pct">{round(row.share * 100)}%</span>
          <span class="detail-share-name" title={visibleText(row.name)}>
            <VisibleText text={row.name} />
          </span>
          <span class="num detail-share-count">{row.count}×</span>
        </div>
      ))}
    </div>
  );
}

export function FileDetailPane({ file, repoPath, bucketStarts, bucketDays }: FileDetailPaneProps) {
  const color = severityColors[file.severity];
  const testCochange = file.testCochange;
  const safe = file.kind === 'code' && file.changes >= SAFE_MIN_CHANGES && typeof testCochange === 'number';
  // Another file starts at its top, where its name is, not where the last one was scrolled to.
  const pane = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (pane.current) pane.current.scrollTop = 0;
  }, [file.path]);
  return (
    <div class="detail-pane" ref={pane}>
      <header class="detail-header">
        <div class="detail-score-line">
          <span class="num detail-score" style={{ color }}>
            {fixed(file.riskScore, 1)}
          </span>
          <span class="detail-score-words">
            <span class="detail-severity" style={{ color }}>
              {severityLabels[file.severity]}
            </span>
            <span class="detail-kind">{kindLabels[file.kind]}</span>
          </span>
        </div>
        <div class="detail-path">
          <VisibleText text={file.path} />
        </div>
        <div class="num detail-facts">
          {file.lines} lines · {file.changes} changes · <span class="detail-date">{changeDate(file.firstChange)}</span> –{' '}
          <span class="detail-date">{changeDate(file.lastChange)}</span>
        </div>
      </header>

      <DetailSection title="Activity">
        <ActivitySparkline
          values={file.activity}
          severity={file.severity}
          bucketStarts={bucketStarts}
          bucketDays={bucketDays}
          height={40}
          interactive
        />
        <TrendLine file={file} />
      </DetailSection>

      <DetailSection title="Maintenance pressure">
        <PressureChart pressure={file.pressure} severity={file.severity} bucketStarts={bucketStarts} />
      </DetailSection>

      {(file.decisions > 0 || file.worstFunction) && (
        <DetailSection title="Code health">
          <CodeHealth file={file} />
        </DetailSection>
      )}

      {safe && (
        <DetailSection title="Safe to change?">
          <SafeToChange file={file} testCochange={testCochange} />
        </DetailSection>
      )}

      <DetailSection title="What is in this file">
        <StructurePanel repoPath={repoPath} filePath={file.path} />
      </DetailSection>

      <DetailSection title="Why this file stands out">
        <div class="detail-list">
          {file.reasons.map((reason, i) => (
            <div key={i} class="detail-reason">
              <span class="detail-reason-mark" />
              <span>
                <VisibleText text={reason.text} />
              </span>
            </div>
          ))}
        </div>
      </DetailSection>

      <DetailSection title="Score breakdown">
        <ScoreBreakdown file={file} />
      </DetailSection>

      {file.couplings.length > 0 && (
        <DetailSection title="Changes together with">
          <ShareList
            kind="coupling"
            rows={file.couplings.map((c) => ({ share: c.strength, name: c.path, count: c.together }))}
          />
        </DetailSection>
      )}

      <DetailSection title="Main authors">
        <ShareList
          kind="author"
          rows={file.topAuthors.map((a) => ({ share: a.share, name: a.author, count: a.changes }))}
        />
      </DetailSection>

      <DetailSection title="Recommendation">
        <div class="detail-recommendations">
          {file.recommendations.map((text, i) => (
            <div key={i} class="detail-recommendation">
              <VisibleText text={text} />
            </div>
          ))}
        </div>
      </DetailSection>
    </div>
  );
}
