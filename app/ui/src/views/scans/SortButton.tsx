// One segment of the sort switch.
import type { ComponentChildren } from 'preact';

interface SortButtonProps {
  active: boolean;
  onClick: () => void;
  children?: ComponentChildren;
}

export function SortButton({ active, onClick, children }: SortButtonProps) {
  return (
    <button
      type="button"
      class={active ? 'sort-button sort-button-active focus-inside' : 'sort-button focus-inside'}
      aria-pressed={active}
      onClick={onClick}
    >
      {children}
    </button>
  );
}
