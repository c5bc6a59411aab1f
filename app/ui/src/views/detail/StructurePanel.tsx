// What is in a file: on request, replays the file's history through analyze_structure and shows
// whether the file should be split, the groups of units that change together and what to do.
import { useReducer, useRef, useState } from 'preact/hooks';
import type { StructureReport } from '../../app/records';
import { errorText, invoke } from '../../bridge/ipc';
import { VisibleText } from '../../components/VisibleText';
import { round } from '../../lib/format';
import { visibleText } from '../../lib/visibleText';
import { verdictColors, verdictLabels } from '../../theme/labels';
import './StructurePanel.css';

interface StructurePanelProps {
  repoPath: string;
  filePath: string;
}

// What the panel holds for the file it shows; another file starts from nothing.
interface Outcome {
  filePath: string;
  result: StructureReport | null;
  error: string | null;
}

function ResultView({ result, onRerun }: { result: StructureReport; onRerun: () => void }) {
  return (
    <div class="structure-result">
      <div class="structure-head">
        <span class="structure-verdict" style={{ color: verdictColors[result.verdict] }}>
          {verdictLabels[result.verdict]}
        </span>
        <span class="num structure-counts">
          {result.commitsAnalyzed} commits · {result.entitiesTracked} units
        </span>
      </div>
      <div class="structure-summary">
        <VisibleText text={result.summary} />
      </div>
      {result.groups.length > 0 && (
        <div class="structure-groups">
          {result.groups.map((group, i) => (
            <div key={i} class="structure-group">
              <div class="structure-group-head">
                <span class="structure-group-label">
                  <VisibleText text={group.label} />
                </span>
                <span class="num structure-group-figures">
                  {group.changes} changes · {group.lines} lines · {round(group.isolation * 100)}% independent
                </span>
              </div>
              <div class="structure-units">
                {group.entities.map((unit, j) => (
                  <div key={j} class="structure-unit">
                    <span class="num structure-unit-changes">{unit.changes}</span>
                    <span class="structure-unit-name" title={visibleText(unit.name)}>
                      <VisibleText text={unit.name} />
                    </span>
                  </div>
                ))}
              </div>
            </div>
          ))}
        </div>
      )}
      {result.actions.length > 0 && (
        <div class="structure-actions">
          {result.actions.map((action, i) => (
            <div key={i}>
              <VisibleText text={action} />
            </div>
          ))}
        </div>
      )}
      <button type="button" class="structure-rerun" onClick={onRerun}>
        Re-run
      </button>
    </div>
  );
}

export function StructurePanel({ repoPath, filePath }: StructurePanelProps) {
  const [running, setRunning] = useState(false);
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  // The outcome belongs to one file: a new file path drops it at once, before anything shows.
  const outcome = useRef<Outcome>({ filePath, result: null, error: null });
  if (outcome.current.filePath !== filePath) outcome.current = { filePath, result: null, error: null };
  const shownPath = useRef(filePath);
  shownPath.current = filePath;

  const run = async () => {
    const runPath = filePath;
    setRunning(true);
    outcome.current.error = null;
    let next: Outcome;
    try {
      const result = await invoke<StructureReport>('analyze_structure', { repoPath, file: runPath });
      next = { filePath: runPath, result, error: null };
    } catch (failure) {
      next = { filePath: runPath, result: null, error: errorText(failure) };
    }
    // An answer for a file the panel no longer shows is dropped.
    if (shownPath.current === runPath) outcome.current = next;
    setRunning(false);
    redraw(0);
  };

  const { result, error } = outcome.current;
  if (running) return <div class="structure-note">Replaying this file's history…</div>;
  if (error != null) return <div class="structure-error">{error}</div>;
  if (!result) {
    return (
      <div>
        <div class="structure-note">
          Maps every past change onto the function it landed in, then checks which parts move together.
        </div>
        <button type="button" class="structure-start" onClick={run}>
          Analyse structure
        </button>
      </div>
    );
  }
  return <ResultView result={result} onRerun={run} />;
}
