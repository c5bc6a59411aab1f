// The report view's fonts, made known to the web engine while the overview is on the screen.
// The engine looks each face (family, size, weight, numeric spacing, letter spacing) up the first
// time a frame lays text out in it, trying every family of the list the machine lacks: in a fresh
// window that was a good part of the first frame of an opened report. Laid out here once, hidden,
// the faces are ready when the report comes. The faces mirror the report view's text styles, its
// detail pane's included; the sample text is generated content, so it is no text of the page.
import './ReportFonts.css';

// `num` is the theme's figure style; `mono` the monospace family alone. Letter spacing counts
// (the engine takes ligatures out of spaced text, a face of its own); its amount does not.
type Face = [kind: 'num' | 'mono' | 'sans', size: number, weight?: number, spaced?: boolean];

const FACES: Face[] = [
  ['mono', 11],
  ['mono', 12],
  ['num', 11],
  ['num', 12],
  ['num', 13],
  ['num', 16],
  ['num', 17],
  ['num', 24],
  ['num', 30],
  ['sans', 10, 400, true],
  ['sans', 11],
  ['sans', 12],
  ['sans', 11, 500, true],
];

export function ReportFonts() {
  return (
    <div class="report-fonts" aria-hidden="true">
      {FACES.map(([kind, size, weight = 400, spaced = false]) => (
        <span
          key={`${kind}-${size}-${weight}-${spaced}`}
          class={kind === 'sans' ? undefined : kind === 'num' ? 'num' : 'report-fonts-mono'}
          style={{ fontSize: `${size}px`, fontWeight: weight, letterSpacing: spaced ? '0.06em' : undefined }}
        />
      ))}
    </div>
  );
}
