#pragma once
// Building a page by appending fixed markup and already safe values in order.
#include <initializer_list>
#include <string>
#include <string_view>

namespace quarn::pages {

inline void add(std::string& out, std::initializer_list<std::string_view> parts) {
  for (std::string_view p : parts) out += p;
}

}  // namespace quarn::pages
