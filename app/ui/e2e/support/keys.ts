// Keyboard helpers for the tests: Tab from the top of the page, and the file table's keyboard row.
import type { Page } from 'playwright-core';

// The next Tab goes to the page's first stop: the focus is put on a mark at the top of the page,
// which then goes. The stops seen so far (kept in the page for `nextStop`) are forgotten.
export async function tabFromTop(page: Page): Promise<void> {
  await page.evaluate(() => {
    const mark = document.createElement('span');
    mark.tabIndex = -1;
    document.body.prepend(mark);
    mark.focus();
    mark.remove();
    (window as unknown as { __stops?: Element[] }).__stops = [];
  });
}

export interface TabStop {
  // The element's tag and classes, and its accessible label or text.
  name: string;
  label: string;
  rect: { left: number; top: number; right: number; bottom: number };
}

// Presses Tab and tells where the focus went; null when it left the page or came back to a stop
// seen since `tabFromTop`.
export async function nextStop(page: Page): Promise<TabStop | null> {
  await page.keyboard.press('Tab');
  return page.evaluate(() => {
    const seen = ((window as unknown as { __stops?: Element[] }).__stops ??= []);
    const element = document.activeElement;
    if (!element || element === document.body || seen.includes(element)) return null;
    seen.push(element);
    const label = (element.getAttribute('aria-label') ?? element.textContent ?? '').trim();
    const { left, top, right, bottom } = element.getBoundingClientRect();
    return { name: `${element.tagName.toLowerCase()}.${[...element.classList].join('.')}`, label, rect: { left, top, right, bottom } };
  });
}

// The element with the focus now, given focus again (after a test took it away).
export async function refocus(page: Page): Promise<void> {
  await page.evaluate(() => {
    const stops = (window as unknown as { __stops: HTMLElement[] }).__stops;
    stops[stops.length - 1].focus();
  });
}

// The file table's keyboard row: its rank, its focus mark, whether it is whole in the table's view
// and whether the table has the focus; null when no row is the keyboard's.
export function keyboardRow(page: Page) {
  return page.evaluate(() => {
    const row = document.querySelector('.file-row-active');
    if (!row) return null;
    const scroller = document.querySelector('.file-table-scroll')!.getBoundingClientRect();
    const box = row.getBoundingClientRect();
    return {
      rank: Number(row.querySelector('.file-table-rank')!.textContent),
      mark: getComputedStyle(row).outlineStyle,
      inView: box.top >= scroller.top + 30 - 0.5 && box.bottom <= scroller.bottom + 0.5,
      focused: document.activeElement === document.querySelector('.file-table-scroll'),
    };
  });
}
