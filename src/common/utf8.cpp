/*
 * Checks, decodes, writes and repairs UTF-8. Checking rests on valid_sequence: is_valid_utf8 stops
 * at the first bad sequence, while utf8_lossy puts U+FFFD in its place and goes on. decode_utf8
 * and append_utf8 check nothing, so their callers must make sure of the sequence or the code point
 * beforehand, for instance with utf8_sequence_at.
 */
#include "common/utf8.h"

#include <cstdint>

namespace quarn {
namespace {

// Length of the valid sequence starting at `i`, or 0 with `bad` set to the length of the
// maximal invalid subpart (at least 1), following the Unicode substitution practice.
std::size_t valid_sequence(std::string_view s, std::size_t i, std::size_t& bad) {
  const auto b = [&](std::size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t c = b(i);
  bad = 1;
  if (c < 0x80) return 1;
  std::size_t need;
  // Bounds for the second byte only; later ones take the full range. A raised `lo` keeps out
  // overlong forms (E0 80 80), a lowered `hi` keeps out surrogates (ED A0 80 would be U+D800) and
  // values above U+10FFFF (F4 90 80 80).
  uint8_t lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) {
      bad = k;
      return 0;
    }
    uint8_t t = b(i + k);
    uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (t < l || t > h) {
      // The k bytes before this one belong together, the lead byte included: in E2 82 41 the check
      // fails at k = 2, so `bad` is 2 and a caller can go on at 41.
      bad = k;
      return 0;
    }
  }
  return need + 1;
}

}  // namespace

std::size_t utf8_sequence_at(std::string_view s, std::size_t pos, std::size_t& invalid_length) {
  return valid_sequence(s, pos, invalid_length);
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0, bad = 0;
  while (i < s.size()) {
    // Skip ASCII eight bytes at a time: most texts are mostly ASCII.
    while (i + 8 <= s.size()) {
      uint64_t w;
      __builtin_memcpy(&w, s.data() + i, 8);
      // The mask tests the top bit of all eight bytes, which ASCII leaves clear, so byte order
      // does not matter.
      if (w & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= s.size()) break;
    std::size_t n = valid_sequence(s, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

char32_t decode_utf8(std::string_view s, std::size_t& pos) {
  auto c = static_cast<uint8_t>(s[pos]);
  if (c < 0x80) {
    ++pos;
    return c;
  }
  // `n` counts the continuation bytes, and 0x3F >> n strips the length marker from the lead byte.
  // For E2 82 AC, n is 2 and v goes from 2 to 0x82 to 0x20AC.
  int n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
  char32_t v = c & (0x3F >> n);
  for (int k = 0; k < n; ++k) v = (v << 6) | (static_cast<uint8_t>(s[pos + 1 + k]) & 0x3F);
  pos += n + 1;
  return v;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::size_t count_scalars(std::string_view s) {
  std::size_t n = 0;
  // Counts the bytes that are not continuation bytes, which equals the number of characters only
  // in valid UTF-8.
  for (char c : s) n += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
  return n;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0, bad = 0;
  while (i < bytes.size()) {
    std::size_t n = valid_sequence(bytes, i, bad);
    if (n) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      i += bad;
    }
  }
  return out;
}

}  // namespace quarn
