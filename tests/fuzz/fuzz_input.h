#pragma once
// Reading a fuzz input as the parts a target needs: pieces between markers, numbers, the rest.
// Every read succeeds: past the end a number is 0 and a piece is empty, so each input is some
// case of the target.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quarn::fuzz {

// Between the pieces of a text input: a line of its own that no seed needs otherwise.
inline constexpr std::string_view kMarker = "\n@@@@\n";

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}
  explicit FuzzInput(std::string_view text) : rest_(text) {}

  bool empty() const { return rest_.empty(); }
  std::string_view rest() const { return rest_; }

  // The text up to the next marker (all that is left when there is none); the marker is skipped.
  std::string_view piece() {
    const std::size_t at = rest_.find(kMarker);
    const std::string_view out = rest_.substr(0, at);
    rest_.remove_prefix(at == std::string_view::npos ? rest_.size() : at + kMarker.size());
    return out;
  }
  // The next `n` bytes, or fewer at the end.
  std::string_view bytes(std::size_t n) {
    const std::string_view out = rest_.substr(0, n);
    rest_.remove_prefix(out.size());
    return out;
  }
  uint8_t u8() {
    const std::string_view b = bytes(1);
    return b.empty() ? 0 : static_cast<uint8_t>(b[0]);
  }
  // Big-endian, as the file formats read here store their numbers.
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | u8();
    return v;
  }
  // The rest, and nothing is left.
  std::string_view take_rest() { return bytes(rest_.size()); }

 private:
  std::string_view rest_;
};

}  // namespace quarn::fuzz
