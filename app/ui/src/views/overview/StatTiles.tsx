// The four figures at the top of the overview.
import type { ComponentChildren } from 'preact';
import type { Overview } from '../../lib/overview';
import { groupedCount } from '../../lib/numbers';

function Tile({ value, caption, tone }: { value: number; caption: ComponentChildren; tone?: string }) {
  return (
    <div class="stat-tile">
      <div class={tone ? `num stat-value ${tone}` : 'num stat-value'}>{groupedCount(value)}</div>
      <div class="stat-caption">{caption}</div>
    </div>
  );
}

export function StatTiles({ overview, scans }: { overview: Overview; scans: number }) {
  return (
    <div class="stat-tiles">
      <Tile value={overview.repos} caption={<span class="label">Repositories</span>} />
      <Tile value={scans} caption={<span class="label">Scans</span>} />
      <Tile
        value={overview.critical}
        tone="tone-critical"
        caption={
          <>
            <span class="label">Critical</span>
            <span class="stat-note">+{groupedCount(overview.high)} high</span>
          </>
        }
      />
      <Tile value={overview.files} caption={<span class="label">Files watched</span>} />
    </div>
  );
}
