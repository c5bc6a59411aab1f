#pragma once
// Text from outside as a person can read it, the one rule of every surface (the website, the
// window, the logs, the terminal): each invisible or control character (is_invisible_or_control:
// C0 and C1 controls, DEL, line and paragraph separators, bidirectional and other format
// characters, default-ignorable code points) shows as a mark such as ⟨U+202E⟩ instead of acting
// on the text around it. So no text can pass for another (a right-to-left override turning
// "evil\u202Egnp.js" into "evilsj.png", a line break read as a space), add a line of its own to a
// log, or drive the terminal it is shown in. The stored text stays as it is.
#include <cstddef>
#include <string>
#include <string_view>

#include "common/unicode.h"
#include "common/utf8.h"

namespace quarn {

// Appends the mark of `c`: "⟨U+", its code in upper-case hex (at least four digits), "⟩".
void append_mark(std::string& out, char32_t c);

// Walks `text` as it is shown: `shown(stretch)` for each stretch that shows as it stands,
// `marked(c)` for each character that shows as its mark, and `not_utf8(byte)` for each byte that
// is no part of UTF-8 text (which each surface shows its own way).
template <class Shown, class Marked, class NotUtf8>
void for_each_visible_piece(std::string_view text, Shown shown, Marked marked, NotUtf8 not_utf8) {
  std::size_t plain = 0;  // start of the stretch not yet given
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    char32_t c = byte;
    if (byte >= 0x80) {
      std::size_t invalid = 0;
      length = utf8_sequence_at(text, i, invalid);
      if (length == 0) {
        if (plain < i) shown(text.substr(plain, i - plain));
        for (std::size_t k = 0; k < invalid; ++k) not_utf8(static_cast<unsigned char>(text[i + k]));
        i += invalid;
        plain = i;
        continue;
      }
      std::size_t at = i;
      c = decode_utf8(text, at);
    }
    if (is_invisible_or_control(c)) {
      if (plain < i) shown(text.substr(plain, i - plain));
      marked(c);
      plain = i + length;
    }
    i += length;
  }
  if (plain < text.size()) shown(text.substr(plain));
}

// `text` with its invisible and control characters as marks and each byte that is not UTF-8 as
// \xHH: for plain text surfaces (logs, the terminal).
std::string visible_plain_text(std::string_view text);

}  // namespace quarn
