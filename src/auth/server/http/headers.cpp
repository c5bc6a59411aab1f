/*
 * Stores headers in the order they were added and finds them by scanning from the front or the
 * back. The lookups return views into the stored strings, so a view must not be used after the
 * list is changed or destroyed. Names match by folding A to Z only, whatever the locale.
 */
#include "auth/server/http/headers.h"

#include <algorithm>

namespace quarn::http {

namespace {
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }
}  // namespace

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // The sizes go first, since std::equal takes its length from `a` and would read past the end of
  // a shorter `b`.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

bool is_visible_ascii_or_tab(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    // DEL (0x7F) and bytes from 0x80 up fail, so UTF-8 letters beyond ASCII do too; an empty value
    // passes.
    return b == '\t' || (b >= 0x20 && b <= 0x7E);
  });
}

std::string_view trim_blanks(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

void Headers::add(std::string name, std::string value) {
  items_.push_back(Header{std::move(name), std::move(value)});
}

std::optional<std::string_view> Headers::first(std::string_view name) const {
  for (const Header& h : items_) {
    if (equals_ignoring_ascii_case(h.name, name)) return std::string_view(h.value);
  }
  return std::nullopt;
}

std::optional<std::string_view> Headers::last(std::string_view name) const {
  for (auto h = items_.rbegin(); h != items_.rend(); ++h) {
    if (equals_ignoring_ascii_case(h->name, name)) return std::string_view(h->value);
  }
  return std::nullopt;
}

}  // namespace quarn::http
