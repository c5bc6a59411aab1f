// What the overview and the scans view show while the history is empty: the mark, their own
// words, and the button that runs the first scan.
import type { ComponentChildren } from 'preact';
import { LogoMark } from './LogoMark';
import './EmptyHistory.css';

interface EmptyHistoryProps {
  onOpenRepo: () => void;
  disabled?: boolean;
  children?: ComponentChildren;
}

export function EmptyHistory({ onOpenRepo, disabled = false, children }: EmptyHistoryProps) {
  return (
    <div class="empty-history">
      <LogoMark size={40} />
      {children}
      <button type="button" class="button-light empty-history-open" disabled={disabled} onClick={onOpenRepo}>
        Open repository
      </button>
    </div>
  );
}
