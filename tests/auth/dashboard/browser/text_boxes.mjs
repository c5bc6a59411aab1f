// What a person sees of the text on a page, measured in the page (each function runs there
// through page.evaluate, so it holds everything it uses).

// Text painted outside its box: each text node's painted part (clipped by the scrolling and
// overflow-hidden boxes around it) against the border box of its nearest bordered ancestor. Text
// with no bordered ancestor must keep `margin` pixels from the window's sides instead.
export function textOutsideBoxes(margin) {
  const slack = 0.5;
  // Each element is looked at once, however many text nodes it holds.
  const memo = (f) => {
    const seen = new Map();
    return (el) => {
      if (!seen.has(el)) seen.set(el, f(el));
      return seen.get(el);
    };
  };
  const bordered = memo((el) => {
    const s = getComputedStyle(el);
    return ['Top', 'Right', 'Bottom', 'Left'].some((side) =>
      parseFloat(s[`border${side}Width`]) > 0 && !['none', 'hidden'].includes(s[`border${side}Style`]));
  });
  const clipOf = memo((el) => {
    const s = getComputedStyle(el);
    if (s.overflowX === 'visible' && s.overflowY === 'visible') return null;
    const b = el.getBoundingClientRect();
    const left = b.left + el.clientLeft, top = b.top + el.clientTop;
    return { left, top, right: left + el.clientWidth, bottom: top + el.clientHeight };
  });
  const found = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const parent = node.parentElement;
    if (!node.data.trim() || !parent || ['SCRIPT', 'STYLE', 'TITLE'].includes(parent.tagName)) continue;
    if (parent.closest('.spoken')) continue;  // for assistive technology alone, drawn nowhere
    if (!parent.checkVisibility({ opacityProperty: true, visibilityProperty: true })) continue;
    let box = null;
    const clips = [];
    for (let el = parent; el && el !== document.documentElement; el = el.parentElement) {
      if (!box && bordered(el)) box = el;
      const clip = clipOf(el);
      if (clip) clips.push(clip);
    }
    const limit = box
      ? box.getBoundingClientRect()
      : { left: margin, right: document.documentElement.clientWidth - margin, top: -Infinity, bottom: Infinity };
    const range = document.createRange();
    range.selectNodeContents(node);
    for (const rect of range.getClientRects()) {
      let { left, right, top, bottom } = rect;
      for (const c of clips) {
        left = Math.max(left, c.left); right = Math.min(right, c.right);
        top = Math.max(top, c.top); bottom = Math.min(bottom, c.bottom);
      }
      if (right - left < 1 || bottom - top < 1) continue;  // clipped away: not painted
      const by = Math.max(limit.left - left, right - limit.right, limit.top - top, bottom - limit.bottom);
      if (by > slack) {
        found.push(`"${node.data.trim().slice(0, 40)}" ${Math.round(by)}px outside ` +
          (box ? `its box (${box.tagName.toLowerCase()}.${box.className})` : 'the window margin'));
        break;
      }
    }
  }
  return found;
}

// Names cut to fewer than `least` characters without both an ellipsis and a tooltip that holds
// the whole name: every box that clips its text sideways, with the characters it shows whole.
export function namesCutShort(least) {
  const found = [];
  for (const el of document.body.querySelectorAll('*')) {
    const s = getComputedStyle(el);
    if (s.overflowX === 'visible' || el.scrollWidth <= el.clientWidth + 1) continue;
    if (!el.checkVisibility({ opacityProperty: true, visibilityProperty: true })) continue;
    if (el.matches('.tablewrap, .modal, .modal-pane')) continue;  // scrolling boxes, not names
    if (el.closest('.spoken')) continue;  // for assistive technology alone, drawn nowhere
    const text = el.textContent;
    if (!text.trim()) continue;
    const b = el.getBoundingClientRect();
    const clipRight = b.left + el.clientLeft + el.clientWidth - parseFloat(s.paddingRight);
    const ellipsis = s.textOverflow === 'ellipsis';
    const ellipsisWidth = ellipsis ? parseFloat(s.fontSize) : 0;
    let shown = 0;
    const all = text.replace(/\s/g, '').length;
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    const range = document.createRange();
    // Enough characters shown ends the count: a long name need not be measured to its end.
    for (let node = walker.nextNode(); node && shown < least; node = walker.nextNode()) {
      for (let i = 0; i < node.data.length && shown < least; ++i) {
        if (/\s/.test(node.data[i])) continue;
        range.setStart(node, i);
        range.setEnd(node, i + 1);
        const r = range.getBoundingClientRect();
        if (r.width > 0 && r.right <= clipRight - ellipsisWidth + 0.5) ++shown;
      }
    }
    if (shown >= least || shown >= all) continue;
    const tip = el.closest('[title]')?.getAttribute('title') ?? '';
    const whole = text.replace(/\s+/g, ' ').trim();
    const visibleEllipsis = ellipsis && el.clientWidth >= ellipsisWidth;
    if (visibleEllipsis && tip.includes(whole)) continue;
    found.push(`"${whole.slice(0, 30)}" shows ${shown} of ${all} characters` +
      (visibleEllipsis ? '' : ', no ellipsis') + (tip.includes(whole) ? '' : ', no tooltip'));
  }
  return found;
}

// Text cut with an ellipsis where nothing lets a person read it whole: the box (or one around it)
// must carry the whole text as its tooltip. However much of it shows: a long branch name cut to
// "feature/bbbb…" hides what tells it apart.
export function cutWithoutTooltip() {
  const found = [];
  for (const el of document.body.querySelectorAll('*')) {
    const s = getComputedStyle(el);
    if (s.textOverflow !== 'ellipsis' || el.scrollWidth <= el.clientWidth + 1) continue;
    if (!el.checkVisibility({ opacityProperty: true, visibilityProperty: true }) || el.closest('.spoken')) continue;
    const whole = el.textContent.replace(/\s+/g, ' ').trim();
    if (!whole) continue;
    const tip = el.closest('[title]')?.getAttribute('title') ?? '';
    if (!tip.replace(/\s+/g, ' ').includes(whole)) found.push(`"${whole.slice(0, 30)}" is cut without a tooltip`);
  }
  return found;
}
