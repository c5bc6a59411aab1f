#pragma once
// Lays out compact JSON text (no white space outside strings, as to_json writes it) the way
// to_pretty_json does: one member or element a line, two spaces a level, ": " after a key, an
// empty object or array as {} or []. The text may come in pieces cut anywhere, so a large value
// is laid out without holding its indented form whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarn::json {

class Indenter {
 public:
  // `depth`: the level the text's first value stands at (its lines are indented one level
  // deeper than the line it starts on).
  explicit Indenter(std::size_t depth = 0) : depth_(depth) {}

  // Appends the laid-out form of the next piece of the text to `out`.
  void add(std::string& out, std::string_view piece);

 private:
  void newline(std::string& out) const;

  std::size_t depth_;
  bool in_string_ = false;
  bool escaped_ = false;  // the last character in a string was an unescaped backslash
  bool opened_ = false;   // an object or array has just opened: its first line is not begun
};

// How long a compact text is once laid out at depth 0, and how many line breaks that has: laid
// out at depth d it is `bytes + 2 × d × lines` long (each of its lines two spaces deeper a level).
struct LayoutSize {
  uint64_t bytes = 0;
  uint64_t lines = 0;
  uint64_t at_depth(std::size_t depth) const { return bytes + 2 * uint64_t{depth} * lines; }
};
// The layout of one whole compact value, measured without holding it.
LayoutSize layout_size(std::string_view compact);

}  // namespace quarn::json
