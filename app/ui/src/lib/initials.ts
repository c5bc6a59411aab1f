// The text of the initials box that stands in for a missing avatar.
export function initialsOf(displayName: string): string {
  const pieces = displayName.trim().split(/\s+/).filter((piece) => piece.length > 0);
  if (pieces.length === 0) return '?';
  // Characters are counted by code point, so a name that starts outside the basic plane keeps
  // its first letter whole.
  const first = Array.from(pieces[0]);
  const initials =
    pieces.length === 1 ? first.slice(0, 2).join('') : first[0] + Array.from(pieces[pieces.length - 1])[0];
  return initials.toUpperCase();
}
