// The dashboard over the scan history: four figures, the mix of risk levels, the repositories
// with the most critical and high files, and the latest scans. It calls no command: clicks go to
// the operations it is given.
import { useMemo } from 'preact/hooks';
import type { ScanEntry, Severity } from '../app/records';
import { EmptyHistory } from '../components/EmptyHistory';
import { ScrollColumn } from '../components/ScrollColumn';
import { SectionCard } from '../components/SectionCard';
import { deriveOverview } from '../lib/overview';
import { severityColors, severityLabels } from '../theme/labels';
import { RecentScanRow } from './overview/RecentScans';
import { RiskByRepository } from './overview/RiskByRepository';
import { RiskDonut, type RiskCounts } from './overview/RiskDonut';
import { StatTiles } from './overview/StatTiles';
import './OverviewView.css';

export interface OverviewViewProps {
  scans: ScanEntry[];
  onOpenRepo: () => void;
  onOpenScan: (entry: ScanEntry) => void;
  onViewAll: () => void;
}

const RECENT_ROWS = 5;
const LEVELS: Severity[] = ['critical', 'high', 'medium', 'low'];

function RiskLegend({ counts }: { counts: RiskCounts }) {
  return (
    <ul class="risk-legend">
      {LEVELS.map((severity) => (
        <li key={severity} class="risk-legend-line">
          <span class="risk-legend-square" style={{ background: severityColors[severity] }} />
          <span class="risk-legend-name">{severityLabels[severity]}</span>
          <span class="num risk-legend-count">{counts[severity]}</span>
        </li>
      ))}
    </ul>
  );
}

export function OverviewView({ scans, onOpenRepo, onOpenScan, onViewAll }: OverviewViewProps) {
  const overview = useMemo(() => deriveOverview(scans), [scans]);

  if (scans.length === 0) {
    return (
      <EmptyHistory onOpenRepo={onOpenRepo}>
        <h1 class="empty-history-heading">Find the files that slow your project down.</h1>
        <p class="empty-history-text">
          Open a repository to run your first scan. Every scan lands here with its stats and hotspots.
        </p>
      </EmptyHistory>
    );
  }

  const counts: RiskCounts = {
    critical: overview.critical,
    high: overview.high,
    medium: overview.medium,
    low: overview.low,
  };
  const viewAll =
    scans.length > RECENT_ROWS ? (
      <button type="button" class="view-all" onClick={onViewAll}>
        View all →
      </button>
    ) : undefined;

  return (
    <ScrollColumn class="overview">
      <StatTiles overview={overview} scans={scans.length} />
      <div class="overview-cards">
        <SectionCard title="Risk mix">
          <div class="risk-mix">
            <RiskDonut {...counts} />
            <RiskLegend counts={counts} />
          </div>
        </SectionCard>
        <SectionCard title="Risk by repository" action={<span class="card-note">critical / high</span>}>
          <RiskByRepository overview={overview} />
        </SectionCard>
      </div>
      <SectionCard title="Recent scans" action={viewAll}>
        <div class="recent-rows">
          {scans.slice(0, RECENT_ROWS).map((entry) => (
            <RecentScanRow key={entry.id} entry={entry} onOpen={onOpenScan} />
          ))}
        </div>
      </SectionCard>
    </ScrollColumn>
  );
}
