// Faults of particular panels, measured in the page (each function runs there through
// page.evaluate, so it holds everything it uses); each finds nothing where its panel is absent.

// A scan row's level counts, its commit count and its age keep apart, and its level squares keep
// their size.
export function scanRowFaults() {
  const found = [];
  const rows = [...document.querySelectorAll('.scanrow')];
  const touching = rows.filter((row) => {
    const mix = row.querySelector('.mix').getBoundingClientRect();
    const meta = row.querySelector('.sc-meta');
    const box = meta.getBoundingClientRect();
    const sameLine = mix.top < box.bottom && box.top < mix.bottom;
    return (sameLine && mix.right > box.left) || meta.scrollWidth > meta.clientWidth;
  }).length;
  if (touching > 0) found.push(`${touching} scan rows run their figures together`);
  const squares = [...document.querySelectorAll('.scanrow .mix .sw i')]
    .map((i) => i.getBoundingClientRect()).filter((r) => r.width < 7 || r.height < 7).length;
  if (squares > 0) found.push(`${squares} level squares shrank below 7px`);
  return found;
}

// A line of small text that ends a panel (the worst function) keeps a gap of 8 pixels to the
// panel's bottom border (the line's own padding below the text counts towards it).
export function panelEndFaults() {
  return [...document.querySelectorAll('.panel > .fsub:last-child')].flatMap((line) => {
    const gap = line.closest('.panel').getBoundingClientRect().bottom - line.getBoundingClientRect().bottom +
      parseFloat(getComputedStyle(line).paddingBottom);
    return gap >= 8 ? [] : [`"${line.textContent.slice(0, 30)}" is ${gap}px from its panel's border`];
  });
}

// The user menu, opened, lies within the window.
export function menuFaults() {
  const menu = document.getElementById('umenu');
  if (!menu) return [];
  menu.classList.add('open');
  const box = menu.getBoundingClientRect();
  menu.classList.remove('open');
  const width = document.documentElement.clientWidth;
  return box.left >= 0 && box.right <= width ? []
    : [`the user menu opens at ${Math.round(box.left)}..${Math.round(box.right)}px, outside the window's 0..${width}px`];
}

// The hotspot table stacked on narrow windows (each row a grid of its own): every figure stands
// under its head (the counts at the right of their column, the trend at its left), whatever the
// other figures of its row; and a file name breaks only where it is longer than its line, never
// in its tail (the extension and the few characters before it).
export function stackedTableFaults() {
  const table = document.querySelector('.files');
  if (!table || getComputedStyle(table.querySelector('tr')).display !== 'grid') return [];
  const found = [];
  const heads = [...table.querySelectorAll('thead th')].map((th) => th.getBoundingClientRect());
  const columns = [[4, 'right'], [5, 'right'], [6, 'right'], [7, 'right'], [8, 'left']];
  const rows = [...table.querySelectorAll('tbody tr')];
  for (const [at, side] of columns) {
    const off = rows.filter((row) => Math.abs(row.children[at].getBoundingClientRect()[side] - heads[at][side]) > 1);
    if (off.length > 0) {
      found.push(`${off.length} rows' ${table.querySelector('thead').children[0].children[at].textContent} ` +
        `figures stand off their head's ${side} edge`);
    }
  }
  // The lines a text is laid out on (boxes whose middles lie within 8 pixels share one: a mark's
  // smaller box stands on the line of the text around it), and its width were it on one.
  const laidOut = (element) => {
    const range = document.createRange();
    range.selectNodeContents(element);
    const rects = [...range.getClientRects()].filter((r) => r.width > 0);
    const middles = rects.map((r) => (r.top + r.bottom) / 2).sort((a, b) => a - b);
    const lines = middles.filter((m, i) => i === 0 || m - middles[i - 1] > 8).length;
    return { lines, width: rects.reduce((w, r) => w + r.width, 0) };
  };
  for (const cell of table.querySelectorAll('tbody td.path')) {
    const name = cell.querySelector('.fn');
    if (!name) continue;
    const tail = name.querySelector('.fn-t');
    if (tail && laidOut(tail).lines > 1) found.push(`"${name.textContent}" breaks in "${tail.textContent}"`);
    const whole = laidOut(name);
    if (whole.lines > 1 && whole.width <= cell.clientWidth) found.push(`"${name.textContent}" breaks though a line holds it`);
  }
  return found;
}
