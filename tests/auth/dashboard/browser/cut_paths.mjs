// Paths cut in one line (`.pathcut`: the hotspot table, the comparison and the coupled files),
// measured in the page (the function runs there through page.evaluate, so it holds everything it
// uses): the file name's tail (its extension and the characters before it) always shows whole;
// the folder gives way first, so a cut name leaves its folder no more than "…/"; a cut head keeps
// its ellipsis; and the box carries the whole path as its tooltip.
export function cutPathFaults() {
  const slack = 0.5;
  const found = [];
  for (const box of document.querySelectorAll('.pathcut')) {
    if (getComputedStyle(box).display !== 'flex') continue;  // laid out whole, on lines of its own
    if (!box.checkVisibility()) continue;
    const whole = [...box.querySelectorAll('.dir, .fn')].map((part) => part.textContent).join('');
    const where = `"${whole.slice(-40)}"`;
    if (box.getAttribute('title') !== whole) found.push(`${where}: its tooltip reads "${box.getAttribute('title')}"`);
    const outer = box.getBoundingClientRect();
    const tail = box.querySelector('.fn-t').getBoundingClientRect();
    if (tail.left < outer.left - slack || tail.right > outer.right + slack) {
      found.push(`${where}: its name's end "${box.querySelector('.fn-t').textContent}" is cut`);
    }
    const head = box.querySelector('.fn-h');
    const dir = box.querySelector('.dir');
    const headCut = head && head.scrollWidth > head.clientWidth + 1;
    if (headCut) {
      if (getComputedStyle(head).textOverflow !== 'ellipsis') found.push(`${where}: its name is cut without an ellipsis`);
      const narrowest = dir ? parseFloat(getComputedStyle(dir).minWidth) : 0;
      if (dir && dir.clientWidth > narrowest + 1) {
        found.push(`${where}: its name is cut while its folder is ${dir.clientWidth}px wide, not ${narrowest}px`);
      }
    }
  }
  return found;
}
