/*
 * Makes a single pass that tracks only the nesting depth and whether it is inside a string, and
 * cuts at the commas of depth zero. The returned views point into the caller's text, which must
 * outlive them.
 */
#include "json/array_elements.h"

namespace quarn::json {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::vector<std::string_view>> array_element_texts(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  if (i == text.size() || text[i] != '[') return std::nullopt;
  ++i;

  std::vector<std::string_view> elements;
  std::size_t start = i;
  // Blank stretches add nothing, so "[]" gives an empty list and "[1,]" gives one element.
  auto take = [&](std::size_t end) {
    std::string_view element = trimmed(text.substr(start, end - start));
    if (!element.empty()) elements.push_back(element);
  };
  std::size_t depth = 0;  // of objects and arrays inside the top-level array
  bool in_string = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;  // the escaped character cannot end the string
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '{':
      case '[':
        ++depth;
        break;
      case '}':
      case ']':
        // Bracket kinds are not matched: either closer ends a level, and a '}' at depth zero stays
        // part of its element.
        if (depth > 0) {
          --depth;
        } else if (c == ']') {
          take(i);
          return elements;
        }
        break;
      case ',':
        if (depth == 0) {
          take(i);
          start = i + 1;
        }
        break;
      default:
        break;
    }
  }
  // Not `i`, which a backslash as the last byte of the text leaves one past the size.
  take(text.size());
  return elements;
}

}  // namespace quarn::json
