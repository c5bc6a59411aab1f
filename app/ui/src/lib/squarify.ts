// The squarified treemap layout: areas laid out in rows along the shorter side of the free
// rectangle, each row growing while that does not worsen its worst aspect ratio.

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

// The worst aspect ratio of a row of areas laid along a side of the given length; +∞ for an
// empty or zero row or side.
export function worstAspectRatio(row: readonly number[], side: number): number {
  let sum = 0;
  let largest = -Infinity;
  let smallest = Infinity;
  for (const area of row) {
    sum += area;
    if (area > largest) largest = area;
    if (area < smallest) smallest = area;
  }
  if (sum <= 0 || side <= 0) return Infinity;
  const side2 = side * side;
  const sum2 = sum * sum;
  return Math.max((side2 * largest) / sum2, sum2 / (side2 * smallest));
}

// One rectangle per area, in input order, filling the rectangle (x, y, w, h) when the areas sum
// to w × h. Nothing is rounded.
export function squarify(areas: readonly number[], x: number, y: number, w: number, h: number): Rect[] {
  const out: Rect[] = [];
  const n = areas.length;
  let i = 0;
  while (i < n) {
    const side = Math.min(w, h);
    if (side <= 0) {
      for (; i < n; i++) out.push({ x, y, width: 0, height: 0 });
      break;
    }
    const row = [areas[i]];
    while (i + row.length < n) {
      const next = [...row, areas[i + row.length]];
      if (worstAspectRatio(next, side) > worstAspectRatio(row, side)) break;
      row.push(areas[i + row.length]);
    }
    const sum = row.reduce((total, area) => total + area, 0);
    const thickness = sum / side;
    let offset = 0;
    for (const area of row) {
      // A row of nothing but zero areas has no thickness; its rectangles are empty.
      const length = thickness > 0 ? area / thickness : 0;
      out.push(
        w >= h
          ? { x, y: y + offset, width: thickness, height: length }
          : { x: x + offset, y, width: length, height: thickness },
      );
      offset += length;
    }
    if (w >= h) {
      x += thickness;
      w -= thickness;
    } else {
      y += thickness;
      h -= thickness;
    }
    i += row.length;
  }
  return out;
}
