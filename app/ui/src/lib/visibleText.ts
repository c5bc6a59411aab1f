// Names from a repository (paths, branches, authors, function names) may hold characters that
// draw nothing or change how the text around them reads: bidirectional controls that turn
// "evil\u202Egnp.js" into what looks like "evilsj.png", line breaks and tabs that look like
// spaces, zero-width and other default-ignorable characters. Each of them is shown as a marker
// naming its code point, "⟨U+202E⟩"; the text itself is never changed. The website marks the
// same characters in the same form.

// Control (Cc) and format (Cf) characters, line and paragraph separators, what Unicode lets a
// renderer draw as nothing (Default_Ignorable_Code_Point: zero-width joiners, variation selectors,
// Hangul fillers, tag characters), and unpaired surrogates, which a JSON text can carry.
const HIDDEN = /[\p{Cc}\p{Cf}\p{Zl}\p{Zp}\p{Cs}\p{Default_Ignorable_Code_Point}]/gu;

export function isHidden(character: string): boolean {
  HIDDEN.lastIndex = 0;
  return HIDDEN.test(character);
}

export interface TextPart {
  text: string;
  // A marker standing for one character that would not show as itself.
  marker: boolean;
}

export function markerOf(character: string): string {
  const hex = character.codePointAt(0)!.toString(16).toUpperCase().padStart(4, '0');
  return `⟨U+${hex}⟩`;
}

// The text in parts: runs that show as they are, and one marker per hidden character.
export function visibleParts(text: string): TextPart[] {
  const parts: TextPart[] = [];
  let from = 0;
  for (const match of text.matchAll(HIDDEN)) {
    if (match.index > from) parts.push({ text: text.slice(from, match.index), marker: false });
    parts.push({ text: markerOf(match[0]), marker: true });
    from = match.index + match[0].length;
  }
  if (from < text.length || parts.length === 0) parts.push({ text: text.slice(from), marker: false });
  return parts;
}

// The text as one string with its markers, for tooltips and labels.
export function visibleText(text: string): string {
  return text.replace(HIDDEN, markerOf);
}
