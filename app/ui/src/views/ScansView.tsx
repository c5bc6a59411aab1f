// The scan history grouped by repository, with a filter, three sort orders and one card per
// repository. It calls no command: every action goes to the operation it is given. Its own state
// (filter, sort, expanded cards) lasts while the view is shown and starts afresh each time.
import { useMemo, useState } from 'preact/hooks';
import type { ScanEntry } from '../app/records';
import { EmptyHistory } from '../components/EmptyHistory';
import { ScrollColumn } from '../components/ScrollColumn';
import { repoGroups, type ScanSort } from '../lib/scanGroups';
import { RepoCard } from './scans/RepoCard';
import { SortButton } from './scans/SortButton';
import './ScansView.css';

export interface ScansViewProps {
  scans: ScanEntry[];
  loading: boolean;
  onOpenRepo: () => void;
  onOpenScan: (entry: ScanEntry) => void;
  onRescan: (entry: ScanEntry) => void;
  onDelete: (id: string) => void;
  onClear: () => void;
}

const SORTS: [ScanSort, string][] = [
  ['recent', 'Recent'],
  ['critical', 'Critical'],
  ['name', 'Name'],
];

export function ScansView({ scans, loading, onOpenRepo, onOpenScan, onRescan, onDelete, onClear }: ScansViewProps) {
  const [filterText, setFilterText] = useState('');
  const [sort, setSort] = useState<ScanSort>('recent');
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const groups = useMemo(() => repoGroups(scans, filterText, sort), [scans, filterText, sort]);

  if (scans.length === 0) {
    return (
      <EmptyHistory onOpenRepo={onOpenRepo} disabled={loading}>
        <p class="empty-history-text">
          No scans yet. Use <span class="scans-empty-name">Open repository</span> below to run your first one —
          every scan is kept here, grouped by project.
        </p>
      </EmptyHistory>
    );
  }

  const toggle = (repoPath: string) => {
    const next = new Set(expanded);
    if (!next.delete(repoPath)) next.add(repoPath);
    setExpanded(next);
  };

  return (
    <ScrollColumn class="scans">
      <div class="scans-tools">
        <input
          type="text"
          class="scans-filter"
          placeholder="Filter repositories…"
          aria-label="Filter repositories"
          spellcheck={false}
          value={filterText}
          onInput={(event) => setFilterText(event.currentTarget.value)}
        />
        <div class="sort-switch" role="group" aria-label="Sort">
          {SORTS.map(([id, label]) => (
            <SortButton key={id} active={sort === id} onClick={() => setSort(id)}>
              {label}
            </SortButton>
          ))}
        </div>
        <button type="button" class="scans-clear" onClick={onClear}>
          Clear history
        </button>
      </div>
      {groups.length === 0 ? (
        <p class="scans-no-match">No repositories match “{filterText}”.</p>
      ) : (
        <div class="repo-cards">
          {groups.map((group) => (
            <RepoCard
              key={group.repoPath}
              group={group}
              expanded={expanded.has(group.repoPath)}
              onToggle={() => toggle(group.repoPath)}
              onOpenScan={onOpenScan}
              onRescan={onRescan}
              onDelete={onDelete}
            />
          ))}
        </div>
      )}
    </ScrollColumn>
  );
}
