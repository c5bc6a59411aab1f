// The keyboard's focus goes round the window: Tab on the last control comes to the first, and
// Shift+Tab on the first to the last. Left to itself the web view hands the focus on at either
// end to the window around it, which holds nothing else: one Tab stop that marks nothing, then the
// page's first control again.

// What Tab can reach: focusable, in the tab order, usable, drawn and not inert.
function tabStops(): HTMLElement[] {
  const candidates = document.querySelectorAll<HTMLElement>('a[href], button, input, select, textarea, [tabindex]');
  return [...candidates].filter(
    (element) =>
      element.tabIndex >= 0 &&
      !(element as HTMLButtonElement).disabled &&
      !element.closest('[inert]') &&
      element.checkVisibility({ visibilityProperty: true }),
  );
}

export function focusRound(event: KeyboardEvent): void {
  // WebKitGTK names Shift+Tab's key (ISO_Left_Tab) "Unidentified"; its code is Tab still.
  const tab = event.key === 'Tab' || event.code === 'Tab';
  if (!tab || event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return;
  const stops = tabStops();
  if (stops.length === 0) return;
  const [first, last] = [stops[0], stops[stops.length - 1]];
  if (document.activeElement !== (event.shiftKey ? first : last)) return;
  event.preventDefault();
  (event.shiftKey ? last : first).focus();
}
