// A file path in one line. The folder (faint) gives way first, cut at its start so that its last
// folders stay, down to "…/" that says a folder is there; then the file name, cut in its middle
// so that its end and extension stay (or at its end, `nameAtEnd`). The whole path is the tooltip.
// The pieces are boxes of their own, which assistive technology would read apart ("lib/ respon
// se.js"): it reads the whole path in one piece instead.
import { CutName } from '../../components/CutName';
import { Spoken } from '../../components/Spoken';
import { VisibleText } from '../../components/VisibleText';
import { visibleText } from '../../lib/visibleText';
import './PathCell.css';

export function PathCell({ path, nameAtEnd }: { path: string; nameAtEnd?: boolean }) {
  const cut = path.lastIndexOf('/') + 1;
  const whole = visibleText(path);
  return (
    <>
      <Spoken text={whole} />
      <span class="path-cell" title={whole} aria-hidden="true">
        {cut > 0 && (
          <span class="path-cell-dir">
            <span class="path-cell-dir-text">
              <VisibleText text={path.slice(0, cut)} />
            </span>
          </span>
        )}
        <CutName
          name={path.slice(cut)}
          atEnd={nameAtEnd}
          class={cut > 0 ? 'path-cell-name path-cell-name-in-folder' : 'path-cell-name'}
        />
      </span>
    </>
  );
}
