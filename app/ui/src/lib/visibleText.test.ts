import { expect, test } from 'vitest';
import { visibleParts, visibleText } from './visibleText';

test.each([
  ['plain ASCII stays', 'src/main.c', 'src/main.c'],
  ['letters of any script, emoji and combining accents stay', 'דוקו/ملف/e\u0301té😀.c', 'דוקו/ملف/e\u0301té😀.c'],
  ['a right-to-left override', 'evil\u202Egnp.js', 'evil⟨U+202E⟩gnp.js'],
  ['isolates and marks', '\u2066a\u2069\u200E\u200F\u061C', '⟨U+2066⟩a⟨U+2069⟩⟨U+200E⟩⟨U+200F⟩⟨U+061C⟩'],
  ['line breaks and tabs', 'a\nb\r\tc', 'a⟨U+000A⟩b⟨U+000D⟩⟨U+0009⟩c'],
  ['NUL, DEL and a C1 control', '\u0000\u007F\u0085', '⟨U+0000⟩⟨U+007F⟩⟨U+0085⟩'],
  ['zero-width characters and the byte order mark', 'a\u200Bb\u200Dc\u2060d\uFEFF', 'a⟨U+200B⟩b⟨U+200D⟩c⟨U+2060⟩d⟨U+FEFF⟩'],
  ['spaces of every width show as spaces', 'a b\u00A0c\u3000d', 'a b\u00A0c\u3000d'],
  ['line and paragraph separators', '\u2028\u2029', '⟨U+2028⟩⟨U+2029⟩'],
  ['a Hangul filler and a variation selector', '\u3164\u2764\uFE0F', '⟨U+3164⟩\u2764⟨U+FE0F⟩'],
  ['a tag character beyond the first plane', 'x\u{E0041}', 'x⟨U+E0041⟩'],
  ['an unpaired surrogate', 'a\uD800b', 'a⟨U+D800⟩b'],
  ['the empty text', '', ''],
])('%s', (_, text, shown) => {
  expect(visibleText(text)).toBe(shown);
  const parts = visibleParts(text);
  expect(parts.map((part) => part.text).join('')).toBe(shown);
  // Markers are parts of their own, one per hidden character; nothing else is marked.
  for (const part of parts) expect(part.marker).toBe(/^⟨U\+[0-9A-F]{4,6}⟩$/.test(part.text));
});

test('a text without hidden characters is one part', () => {
  expect(visibleParts('src/main.c')).toEqual([{ text: 'src/main.c', marker: false }]);
  expect(visibleParts('')).toEqual([{ text: '', marker: false }]);
  expect(visibleParts('\u202E')).toEqual([{ text: '⟨U+202E⟩', marker: true }]);
});
