// The mark: a 3 × 3 grid of squares whose sixth cell (middle row, right column) is red.
const CELLS = [0, 4, 8];

export function LogoMark({ size }: { size: number }) {
  return (
    <svg class="logo-mark" width={size} height={size} viewBox="0 0 11 11" aria-hidden="true">
      {CELLS.map((y, row) =>
        CELLS.map((x, column) => {
          const accent = row === 1 && column === 2;
          return (
            <rect
              key={`${row}-${column}`}
              x={x}
              y={y}
              width={3}
              height={3}
              fill={accent ? 'var(--color-critical)' : 'currentColor'}
              fill-opacity={accent ? 1 : 0.3}
            />
          );
        }),
      )}
    </svg>
  );
}
