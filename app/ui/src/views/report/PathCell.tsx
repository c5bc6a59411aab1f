// A file path in one line: the folder part (faint) gives way first, cut with an ellipsis or, when
// not even a few of its characters fit, left out; the file name (bright) is cut only when it
// alone does not fit.
import './PathCell.css';

export function PathCell({ path }: { path: string }) {
  const cut = path.lastIndexOf('/') + 1;
  return (
    <span class="path-cell" title={path}>
      {cut > 0 && <span class="path-cell-dir">{path.slice(0, cut)}</span>}
      <span class="path-cell-name">{path.slice(cut)}</span>
    </span>
  );
}
