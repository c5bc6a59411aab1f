// First form of the overview: the number of stored scans. The full view (tiles, recent
// repositories, the severity donut) takes the same inputs.
import type { ScanEntry } from '../app/records';
import { ViewFrame } from './ViewFrame';

export interface OverviewViewProps {
  scans: ScanEntry[];
  onOpenRepo: () => void;
  onOpenScan: (entry: ScanEntry) => void;
  onViewAll: () => void;
}

export function OverviewView({ scans }: OverviewViewProps) {
  return (
    <ViewFrame title="Overview">
      <div class="view-line num">
        {scans.length === 1 ? '1 stored scan' : `${scans.length} stored scans`}
      </div>
    </ViewFrame>
  );
}
