/*
 * Builds strings in which hidden characters appear as marks and stray bytes as hex escapes,
 * joining the pieces that the header's walker hands out in text order.
 */
#include "common/visible_text.h"

#include <cstdio>

namespace quarn {

void append_mark(std::string& out, char32_t c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "⟨U+";
  // U+202E keeps four digits, while U+E0001 grows to five.
  int digits = 4;
  while (digits < 6 && (c >> (4 * digits)) != 0) ++digits;
  for (int d = digits - 1; d >= 0; --d) out += kHex[(c >> (4 * d)) & 0xF];
  out += "⟩";
}

std::string visible_plain_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_visible_piece(
      text, [&](std::string_view stretch) { out += stretch; },
      [&](char32_t c) { append_mark(out, c); },
      [&](unsigned char byte) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", byte);
        out += hex;
      });
  return out;
}

}  // namespace quarn
