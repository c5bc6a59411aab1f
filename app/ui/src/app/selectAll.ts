// Ctrl+A selects the text of the field it is pressed in, and nothing anywhere else: in a desktop
// window Select All belongs to the field being typed in, and the web view's own would select every
// text of the window, the title bar and the buttons with it.
export function selectAllInFieldsOnly(event: KeyboardEvent): void {
  const a = event.key === 'a' || event.key === 'A';
  if (!a || !(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey) return;
  const target = event.target instanceof HTMLElement ? event.target : null;
  if (target && (target.isContentEditable || target.matches('input, textarea'))) return;
  event.preventDefault();
}
