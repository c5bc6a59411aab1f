// The bar at the bottom: Overview and Scans on the left, "Open repository" in the middle, Account
// on the right. The two outer zones share the free width equally, so the button stays centred.
import type { ComponentType } from 'preact';
import { AccountIcon, OverviewIcon, PlusIcon, ScansIcon } from './icons';
import './BottomNav.css';

export type Tab = 'overview' | 'scans' | 'account';

interface TabButtonProps {
  id: Tab;
  label: string;
  icon: ComponentType<{ size?: number }>;
  active: Tab;
  onChange: (tab: Tab) => void;
}

function TabButton({ id, label, icon: TabIcon, active, onChange }: TabButtonProps) {
  const current = id === active;
  return (
    <button
      type="button"
      class={current ? 'tab-button tab-button-active' : 'tab-button'}
      aria-current={current ? 'page' : undefined}
      onClick={() => onChange(id)}
    >
      <TabIcon size={18} />
      <span class="tab-button-label">{label}</span>
    </button>
  );
}

interface BottomNavProps {
  active: Tab;
  onChange: (tab: Tab) => void;
  onOpenRepo: () => void;
  loading: boolean;
}

export function BottomNav({ active, onChange, onOpenRepo, loading }: BottomNavProps) {
  return (
    <nav class="bottom-nav">
      <div class="bottom-nav-zone">
        <TabButton id="overview" label="Overview" icon={OverviewIcon} active={active} onChange={onChange} />
        <TabButton id="scans" label="Scans" icon={ScansIcon} active={active} onChange={onChange} />
      </div>
      <div class="bottom-nav-middle">
        <button type="button" class="button-light open-repo" disabled={loading} onClick={onOpenRepo}>
          <PlusIcon size={14} />
          Open repository
        </button>
      </div>
      <div class="bottom-nav-zone">
        <TabButton id="account" label="Account" icon={AccountIcon} active={active} onChange={onChange} />
      </div>
    </nav>
  );
}
