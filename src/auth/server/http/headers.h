#pragma once
// Request and answer headers as the handlers see them: an ordered list of name/value pairs.
// Names compare case-insensitively; values are kept as the raw bytes that arrived.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::http {

struct Header {
  std::string name;
  std::string value;
};

class Headers {
 public:
  Headers() = default;
  Headers(std::initializer_list<Header> items) : items_(items) {}

  void add(std::string name, std::string value);
  // Value of the first header of that name, if any.
  std::optional<std::string_view> first(std::string_view name) const;
  // Value of the last header of that name, if any.
  std::optional<std::string_view> last(std::string_view name) const;
  bool contains(std::string_view name) const { return first(name).has_value(); }

  const std::vector<Header>& items() const { return items_; }
  bool empty() const { return items_.empty(); }

 private:
  std::vector<Header> items_;
};

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// True when every byte is a tab or visible ASCII (0x20 to 0x7E).
bool is_visible_ascii_or_tab(std::string_view value);

// Without the spaces and tabs at both ends (the optional white space around header parts).
std::string_view trim_blanks(std::string_view s);

}  // namespace quarn::http
