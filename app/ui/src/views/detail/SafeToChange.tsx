// Whether a file is safe to change: how often its changes came with a test change, and who
// owns it.
import type { FileMetrics } from '../../app/records';
import { VisibleText } from '../../components/VisibleText';
import { round } from '../../lib/format';
import './SafeToChange.css';

// An owner silent this many days counts as gone.
const SILENT_DAYS = 180;

function coverageColor(share: number): string {
  if (share < 0.1) return 'var(--color-critical)';
  if (share < 0.3) return 'var(--color-high)';
  return 'var(--color-fg)';
}

function OwnershipSentence({ file }: { file: FileMetrics }) {
  const ownership = file.ownership;
  if (!ownership) return null;
  const silent = ownership.silentDays >= SILENT_DAYS;
  return (
    <div class="safe-sentence">
      <span style={{ color: silent ? 'var(--color-high)' : 'var(--color-fg)' }}>{round(ownership.share * 100)}%</span>
      {' of this file is '}
      <span class="safe-owner">
        <VisibleText text={ownership.owner} />
      </span>
      {"'s work"}
      {silent ? (
        <>
          {', and their last commit to the project was '}
          <span class="num">{round(ownership.silentDays / 30)}</span>
          {' months ago.'}
        </>
      ) : (
        ' — effectively a single-owner file.'
      )}
    </div>
  );
}

// Shown only for a code file with enough changes and a measured test share (testCochange).
export function SafeToChange({ file, testCochange }: { file: FileMetrics; testCochange: number }) {
  const pct = round(testCochange * 100);
  return (
    <div class="safe">
      {file.carriesOwnTests ? (
        <div class="safe-sentence">
          Tests live inside this file, so no separate test file is ever touched — the change-level figure cannot see
          them and is not shown.
        </div>
      ) : (
        <div>
          <div class="safe-line">
            <span class="safe-caption">Changed together with a test</span>
            <span class="num safe-pct" style={{ color: coverageColor(testCochange) }}>
              {pct}%
            </span>
          </div>
          <div class="safe-track">
            <div
              class="safe-fill"
              style={{
                width: `${Math.max(pct, 1)}%`,
                background: testCochange < 0.3 ? 'var(--color-critical)' : 'var(--color-line-strong)',
              }}
            />
          </div>
          <div class="safe-note">
            {file.testedChanges ?? 0} of {file.changes} changes arrived with a test change.
            {file.hasDedicatedTest ? '' : ' No test file names this module.'}
          </div>
        </div>
      )}
      <OwnershipSentence file={file} />
    </div>
  );
}
