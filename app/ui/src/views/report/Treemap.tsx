// The highest-ranked files as a squarified map: area by changes, colour by severity. The layout
// is computed again only when the files or the measured size change. The card under the map tells
// about the tile under the pointer or with the keyboard's focus.
import { useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { FileHead, Severity } from '../../app/records';
import { VisibleParts, VisibleText } from '../../components/VisibleText';
import { fixed } from '../../lib/format';
import { fileName, layoutTiles, tileName, tileRoom, tileText } from '../../lib/treemap';
import { visibleText, type TextPart } from '../../lib/visibleText';
import { severityColors, severityLabels } from '../../theme/labels';
import './Treemap.css';

export interface MapSize {
  width: number;
  height: number;
}

interface TreemapProps {
  files: FileHead[];
  selected: string | null;
  onSelect: (path: string) => void;
  // The map's size when it was last measured, kept by the shell while the map is not shown.
  lastSize: { current: MapSize };
}

const SEVERITIES: Severity[] = ['critical', 'high', 'medium', 'low'];

// A tile's accessible name begins with what it shows, in that order, so that it can be called by
// what it shows: its path (a name shown whole stands at the end of it; a cut name, as it is cut,
// is followed by the whole path further on), its score and its changes; then the details of its
// tooltip. "lib/response.js 90 392× — 89.8 Critical, 392 changes"; "resp…se.js 90 392× —
// lib/response.js, 89.8 Critical, 392 changes".
function tileLabel(path: string, name: TextPart[] | null, figures: string[], details: string): string {
  const shown = name?.map((part) => part.text).join('');
  const whole = shown == null || shown === visibleText(fileName(path));
  const front = [whole ? visibleText(path) : shown, ...figures].join(' ');
  return whole ? `${front} — ${details}` : `${front} — ${visibleText(path)}, ${details}`;
}

// The size of an element's content box, following every change and ignoring repeats. It starts
// from the size last measured: the report view gives way to the progress view while a report
// loads, and a map that starts from nothing draws its tiles only after measuring its new box,
// one more layout and rendering before the first frame. A box that changed meanwhile is measured
// here before anything is painted.
function useMeasuredSize(last: { current: MapSize }) {
  const ref = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState<MapSize>(last.current);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const take = (width: number, height: number) => {
      last.current = { width, height };
      setSize((now) => (now.width === width && now.height === height ? now : { width, height }));
    };
    const observer = new ResizeObserver((entries) => {
      const box = entries[entries.length - 1].contentRect;
      take(box.width, box.height);
    });
    observer.observe(element);
    const box = element.getBoundingClientRect();
    take(box.width, box.height);
    return () => observer.disconnect();
  }, [last]);
  return [ref, size] as const;
}

// The width of a character of the tiles' names, measured once on a line of them: how much of a
// name a tile holds follows from it. None until measured (names show whole until then, which is
// before anything is painted).
const PROBE = '0'.repeat(10);
function useCharacterWidth() {
  const ref = useRef<HTMLSpanElement>(null);
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    if (ref.current) setWidth(ref.current.getBoundingClientRect().width / PROBE.length);
  }, []);
  return [ref, width] as const;
}

function HoverCard({ file }: { file: FileHead }) {
  return (
    <div class="treemap-card">
      <div class="treemap-card-path">
        <VisibleText text={file.path} />
      </div>
      <div class="num treemap-card-facts">
        {fixed(file.riskScore, 1)} {severityLabels[file.severity]} · {file.changes} changes · {file.bugfixes} fixes ·{' '}
        {file.conflicts} conflicts
      </div>
    </div>
  );
}

export function Treemap({ files, selected, onSelect, lastSize }: TreemapProps) {
  const [canvas, size] = useMeasuredSize(lastSize);
  const [probe, characterWidth] = useCharacterWidth();
  const tiles = useMemo(() => layoutTiles(files, size.width, size.height), [files, size.width, size.height]);
  const [hovered, setHovered] = useState<FileHead | null>(null);
  // Escape puts the card away until the pointer or the focus comes to a tile again.
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Escape' || !hovered) return;
    event.stopPropagation();
    setHovered(null);
  };
  return (
    <div class="treemap">
      <div class="treemap-area" onKeyDown={onKeyDown}>
        <div class="treemap-canvas" ref={canvas}>
          {tiles.map(({ file, rect }) => {
            const color = severityColors[file.severity];
            const text = tileText(rect);
            const details = `${fixed(file.riskScore, 1)} ${severityLabels[file.severity]}, ${file.changes} changes`;
            const about = `${visibleText(file.path)} — ${details}`;
            const name = text.name
              ? tileName(fileName(file.path), characterWidth > 0 ? tileRoom(rect, characterWidth) : Infinity)
              : null;
            const figures = text.figures ? [fixed(file.riskScore, 0), `${file.changes}×`] : [];
            return (
              <button
                key={file.path}
                type="button"
                class={file.path === selected ? 'treemap-tile treemap-tile-selected' : 'treemap-tile'}
                title={about}
                aria-label={tileLabel(file.path, name, figures, details)}
                aria-pressed={file.path === selected}
                style={{
                  left: `${rect.x + 1}px`,
                  top: `${rect.y + 1}px`,
                  width: `${Math.max(0, rect.width - 2)}px`,
                  height: `${Math.max(0, rect.height - 2)}px`,
                  color,
                }}
                onClick={() => onSelect(file.path)}
                onMouseEnter={() => setHovered(file)}
                onMouseLeave={() => setHovered((now) => (now === file ? null : now))}
                onFocus={() => setHovered(file)}
                onBlur={() => setHovered((now) => (now === file ? null : now))}
              >
                {/* The spaces between the parts take no room in the tile's flex boxes; they keep
                    the parts' words apart where the text is read as one (by a speech-input
                    program matching the name to what it shows). */}
                {name && (
                  <span class="treemap-tile-name">
                    <VisibleParts parts={name} />
                  </span>
                )}{' '}
                {text.figures && (
                  <span class="treemap-tile-figures">
                    <span class="num treemap-tile-score">{figures[0]}</span>{' '}
                    <span class="num treemap-tile-changes">{figures[1]}</span>
                  </span>
                )}
              </button>
            );
          })}
          <span class="treemap-tile-name treemap-probe" aria-hidden="true" ref={probe}>
            {PROBE}
          </span>
        </div>
        {hovered && <HoverCard file={hovered} />}
      </div>
      <div class="treemap-footer">
        <span class="label">Area = changes · Colour = risk</span>
        <span class="treemap-legend">
          {SEVERITIES.map((severity) => (
            <span key={severity} class="treemap-legend-item">
              <span class="treemap-legend-mark" style={{ background: severityColors[severity] }} />
              {severityLabels[severity]}
            </span>
          ))}
        </span>
      </div>
    </div>
  );
}
