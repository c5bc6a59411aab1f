// First form of the scan list: one line per stored scan, opened by a click. The full view
// (grouping, filter, sort, deltas, Re-scan, Remove, Clear history) takes the same inputs.
import type { ScanEntry } from '../app/records';
import { ViewFrame } from './ViewFrame';

export interface ScansViewProps {
  scans: ScanEntry[];
  loading: boolean;
  onOpenRepo: () => void;
  onOpenScan: (entry: ScanEntry) => void;
  onRescan: (entry: ScanEntry) => void;
  onDelete: (id: string) => void;
  onClear: () => void;
}

export function ScansView({ scans, onOpenScan }: ScansViewProps) {
  return (
    <ViewFrame title="Scans">
      {scans.map((entry) => (
        <button key={entry.id} type="button" class="view-line view-back" title={entry.repoPath} onClick={() => onOpenScan(entry)}>
          {entry.repoName}
        </button>
      ))}
    </ViewFrame>
  );
}
