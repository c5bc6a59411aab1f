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
