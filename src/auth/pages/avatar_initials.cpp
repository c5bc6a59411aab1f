/*
 * Splits a display name at white space, takes one or two characters from the resulting words and
 * upper-cases them. Ill-formed UTF-8 is repaired first, because words_of decodes without checking.
 */
#include "auth/pages/avatar_initials.h"

#include <vector>

#include "common/unicode.h"
#include "common/utf8.h"

namespace quarn::pages {

namespace {

// The words of the name as lists of scalar values.
std::vector<std::u32string> words_of(std::string_view text) {
  std::vector<std::u32string> words;
  bool in_word = false;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = decode_utf8(text, pos);
    if (is_white_space(c)) {
      in_word = false;
      continue;
    }
    // A word is created only once its first character is at hand, so no word is empty and runs of
    // blanks add none; avatar_initials relies on this when it reads element 0.
    if (!in_word) words.emplace_back();
    in_word = true;
    words.back() += c;
  }
  return words;
}

}  // namespace

std::string avatar_initials(std::string_view display_name) {
  std::string valid =
      is_valid_utf8(display_name) ? std::string(display_name) : utf8_lossy(display_name);
  std::vector<std::u32string> words = words_of(valid);
  if (words.empty()) return "?";

  std::string picked;
  if (words.size() == 1) {
    for (std::size_t i = 0; i < words[0].size() && i < 2; ++i) append_utf8(picked, words[0][i]);
  } else {
    append_utf8(picked, words.front()[0]);
    append_utf8(picked, words.back()[0]);
  }
  return to_upper(picked);
}

}  // namespace quarn::pages
