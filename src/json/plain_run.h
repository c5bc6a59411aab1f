#pragma once
// Scanning JSON string contents eight bytes at a time: most text is plain ASCII.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quarn::json {

// From `pos`, steps over whole 8-byte words of `data` (of length `n`) that hold no '"', no '\\',
// no byte below 0x20 and none above 0x7F, and returns where it stopped: at most 7 bytes before
// the end, or at a word holding such a byte (the test may also stop at a word with a plain byte
// right after one of those; the caller's byte loop sorts it out).
inline std::size_t skip_plain_words(const char* data, std::size_t pos, std::size_t n) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  while (pos + 8 <= n) {
    std::uint64_t w;
    std::memcpy(&w, data + pos, 8);
    const std::uint64_t quote = w ^ (kOnes * '"');
    const std::uint64_t slash = w ^ (kOnes * '\\');
    const std::uint64_t special =
        ((quote - kOnes) & ~quote) | ((slash - kOnes) & ~slash) | (w - kOnes * 0x20) | w;
    if (special & kHigh) break;
    pos += 8;
  }
  return pos;
}

}  // namespace quarn::json
