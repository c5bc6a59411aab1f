// A scan's branch, in a small bordered chip.
import './BranchChip.css';

export function BranchChip({ branch }: { branch: string }) {
  return (
    <span class="branch-chip" title={branch}>
      {branch}
    </span>
  );
}
