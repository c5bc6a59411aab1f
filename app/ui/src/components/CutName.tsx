// A file name that, where it does not fit, is cut in its middle: the head gives way behind an
// ellipsis and the tail (the extension and a few characters before it) stays, so names that start
// alike stay apart; `atEnd` cuts it at its end instead, for names that share their ending.
// Characters that would not show are marked as everywhere else.
import { nameParts } from '../lib/pathParts';
import { VisibleText } from './VisibleText';
import './CutName.css';

export function CutName({ name, class: extra, atEnd }: { name: string; class?: string; atEnd?: boolean }) {
  const { head, tail } = atEnd ? { head: name, tail: '' } : nameParts(name);
  return (
    <span class={extra ? `cut-name ${extra}` : 'cut-name'}>
      {head && (
        <span class="cut-name-head">
          <VisibleText text={head} />
        </span>
      )}
      <span class="cut-name-tail">
        <VisibleText text={tail} />
      </span>
    </span>
  );
}
