// A name as the user can trust it: characters that would not show, or would turn the text
// around, appear as muted markers ("⟨U+202E⟩") among the rest.
import { visibleParts, type TextPart } from '../lib/visibleText';
import './VisibleText.css';

export function VisibleText({ text }: { text: string }) {
  const parts = visibleParts(text);
  if (parts.length === 1 && !parts[0].marker) return <>{text}</>;
  return <VisibleParts parts={parts} />;
}

// A text already in its parts (a cut name, for one).
export function VisibleParts({ parts }: { parts: TextPart[] }) {
  return (
    <>
      {parts.map((part, i) =>
        part.marker ? (
          <span key={i} class="hidden-character">
            {part.text}
          </span>
        ) : (
          part.text
        ),
      )}
    </>
  );
}
