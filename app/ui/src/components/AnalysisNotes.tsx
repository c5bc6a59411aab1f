// What the last analysis left out, in its own sentences (the event "analysis-warning": ignore
// rules beyond what the rules may hold, an ignore file too large to read). Shown over the view
// from the moment the analysis tells it until the user puts it away or the next analysis starts:
// the report it came with is not the whole story without it.
import { VisibleText } from './VisibleText';
import './AnalysisNotes.css';

export function AnalysisNotes({ notes, onDismiss }: { notes: string[]; onDismiss: () => void }) {
  return (
    <div class="analysis-notes" role="status">
      <div class="analysis-notes-text">
        {notes.map((note, i) => (
          <p key={i}>
            <VisibleText text={note} />
          </p>
        ))}
      </div>
      <button type="button" class="button-outline analysis-notes-dismiss" onClick={onDismiss}>
        Dismiss
      </button>
    </div>
  );
}
