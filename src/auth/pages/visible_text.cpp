#include "auth/pages/visible_text.h"

#include <cstdint>

#include "auth/pages/escape.h"
#include "common/unicode.h"
#include "common/utf8.h"

namespace quarn::pages {

namespace {

void add_mark(std::string& out, char32_t c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "⟨U+";
  int digits = 4;
  while (digits < 6 && (c >> (4 * digits)) != 0) ++digits;
  for (int d = digits - 1; d >= 0; --d) out += kHex[(c >> (4 * d)) & 0xF];
  out += "⟩";
}

std::string visible(std::string_view text, std::string_view mark_open,
                    std::string_view mark_close) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  size_t plain = 0;  // start of the run not yet copied
  auto flush = [&](size_t end) { out += html_escape(text.substr(plain, end - plain)); };
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<uint8_t>(text[i]);
    size_t length = 1;
    char32_t c = byte;
    if (byte >= 0x80) {
      size_t invalid = 0;
      length = utf8_sequence_at(text, i, invalid);
      if (length == 0) {  // not UTF-8: left to the browser's replacement character
        i += invalid;
        continue;
      }
      size_t at = i;
      c = decode_utf8(text, at);
    }
    if (is_invisible_or_control(c)) {
      flush(i);
      out += mark_open;
      add_mark(out, c);
      out += mark_close;
      plain = i + length;
    }
    i += length;
  }
  flush(text.size());
  return out;
}

}  // namespace

std::string visible_html(std::string_view text) {
  return visible(text, R"~(<span class="ctrl">)~", "</span>");
}

std::string visible_plain(std::string_view text) { return visible(text, "", ""); }

}  // namespace quarn::pages
