// Texts the shell builds from data.
import type { ScanUpload } from './records';

// The error panel's text when the chosen folder holds no repository.
export function notARepositoryText(path: string): string {
  return `There is no Git repository in "${path}".`;
}

// The save dialog's default file name: the repository folder's name, split at both kinds of
// separator, or "report" when the path has no named part.
export function exportFileName(repoPath: string): string {
  const parts = repoPath.split(/[\\/]/).filter((part) => part.length > 0);
  return `${parts.length > 0 ? parts[parts.length - 1] : 'report'}-hotspots.md`;
}

// What the account view says of an analysis's upload: none when it went (or when no one is
// signed in, which the view is never shown to).
export function uploadProblemOf(upload: ScanUpload): string | null {
  if (upload.outcome === 'rejected') return `The last scan was refused: ${upload.reason}.`;
  if (upload.outcome === 'deferred') {
    return `The last scan was not sent yet: ${upload.reason}. The next sync sends it.`;
  }
  return null;
}
