// What stands in for every view while an analysis or a scan load runs.
import type { AnalysisProgress } from '../app/records';
import { phaseLabel } from '../theme/labels';
import './ProgressView.css';

// Before the first progress event (and during a scan load) the phase counts as "commits".
export function progressText(progress: AnalysisProgress | null): string {
  const label = phaseLabel(progress?.phase ?? 'commits');
  return progress && progress.current !== 0 ? `${label} · ${progress.current}` : label;
}

export function ProgressView({ progress }: { progress: AnalysisProgress | null }) {
  return (
    <div class="progress-view" role="status">
      <div class="progress-track">
        <div class="progress-segment pulse" />
      </div>
      <div class="progress-text num">{progressText(progress)}</div>
    </div>
  );
}
