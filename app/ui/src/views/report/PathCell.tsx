// A file path in one line. The folder (faint) gives way first, cut at its start so that its last
// folders stay, down to "…/" that says a folder is there; then the file name's head, cut in the
// name's middle so that its end and extension stay. The whole path is the tooltip.
import { VisibleText } from '../../components/VisibleText';
import { pathParts } from '../../lib/pathParts';
import { visibleText } from '../../lib/visibleText';
import './PathCell.css';

export function PathCell({ path }: { path: string }) {
  const { folder, head, tail } = pathParts(path);
  return (
    <span class="path-cell" title={visibleText(path)}>
      {folder && (
        <span class="path-cell-dir">
          <span class="path-cell-dir-text">
            <VisibleText text={folder} />
          </span>
        </span>
      )}
      <span class={folder ? 'path-cell-name path-cell-name-in-folder' : 'path-cell-name'}>
        {head && (
          <span class="path-cell-head">
            <VisibleText text={head} />
          </span>
        )}
        <span class="path-cell-tail">
          <VisibleText text={tail} />
        </span>
      </span>
    </span>
  );
}
