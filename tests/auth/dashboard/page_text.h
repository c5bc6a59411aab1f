#pragma once
// Reading a built page in the tests: the page's own content and how often a part occurs.
#include <string>
#include <string_view>

namespace quarn::test {

// The content of a signed-in page, without the frame and the style sheet around it.
inline std::string content_of(const std::string& page) {
  const std::string_view open = R"~(<div class="content">)~";
  const size_t from = page.find(open) + open.size();
  return page.substr(from, page.find(R"~(<div class="modal-back")~") - from);
}

inline size_t count_of(const std::string& text, std::string_view part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace quarn::test
