// The one error panel of the analysis, the repository check, a scan load and the export.
import './ErrorPanel.css';

export function ErrorPanel({ text }: { text: string }) {
  return (
    <div class="error-panel-wrap">
      <div class="error-panel" role="alert">
        <div class="error-panel-heading">Analysis failed</div>
        <div class="error-panel-text">{text}</div>
      </div>
    </div>
  );
}
