/*
 * Turns text into HTML in one pass, escaping readable stretches and replacing unseen characters
 * with marks; the two public functions differ only in what they put around a mark.
 */
#include "auth/pages/visible_text.h"

#include "auth/pages/escape.h"
#include "common/visible_text.h"

namespace quarn::pages {

namespace {

std::string visible(std::string_view text, std::string_view mark_open,
                    std::string_view mark_close) {
  std::string out;
  // An eighth extra for escapes and marks: 80 bytes reserve 90, and the string still grows beyond
  // that.
  out.reserve(text.size() + text.size() / 8);
  for_each_visible_piece(
      text, [&](std::string_view stretch) { out += html_escape(stretch); },
      [&](char32_t c) {
        // The wrappers go in unescaped, so pass only fixed markup here.
        out += mark_open;
        append_mark(out, c);
        out += mark_close;
      },
      // Left to the browser's replacement character.
      [&](unsigned char byte) { out += static_cast<char>(byte); });
  return out;
}

}  // namespace

std::string visible_html(std::string_view text) {
  return visible(text, R"~(<span class="ctrl">)~", "</span>");
}

// Empty wrappers, because a tag would show as literal text in a title or attribute.
std::string visible_plain(std::string_view text) { return visible(text, "", ""); }

}  // namespace quarn::pages
