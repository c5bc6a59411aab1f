// The one error panel of the analysis, the repository check, a scan load and the export. Its text
// may name a path, so characters that would not show are marked.
import { VisibleText } from './VisibleText';
import './ErrorPanel.css';

export function ErrorPanel({ text }: { text: string }) {
  return (
    <div class="error-panel-wrap">
      <div class="error-panel" role="alert">
        <div class="error-panel-heading">Analysis failed</div>
        <div class="error-panel-text">
          <VisibleText text={text} />
        </div>
      </div>
    </div>
  );
}
