// A scan's branch, in a small bordered chip.
import { visibleText } from '../lib/visibleText';
import { VisibleText } from './VisibleText';
import './BranchChip.css';

export function BranchChip({ branch }: { branch: string }) {
  return (
    <span class="branch-chip" title={visibleText(branch)}>
      <VisibleText text={branch} />
    </span>
  );
}
