/*
 * Classifies code points, maps case and trims white space, going to ICU only when something
 * outside ASCII is involved. Case mapping shifts pure ASCII letters by 32 and gives other text
 * whole to map_case, which works with one shared ICU case map. The trimming functions walk the
 * text with white_space_at and return views into what they were given, so that text must outlive
 * the result.
 */
#include "common/unicode.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstdlib>

#include "common/utf8.h"

namespace quarn {
namespace {

bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<uint8_t>(c) >= 0x80) return false;
  return true;
}

// The root locale's case map: language-independent full mappings (final sigma included).
// Created once and only read afterwards, so it is shared between threads.
const UCaseMap* root_case_map() {
  // The first call builds the map, and threads that arrive meanwhile wait for it, as the language
  // promises for a local static. It is not closed here, so the pointer stays usable.
  static const UCaseMap* map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* m = ucasemap_open("", 0, &status);
    if (U_FAILURE(status)) std::abort();
    return m;
  }();
  return map;
}

template <class Fn>
std::string map_case(std::string_view s, Fn fn) {
  // The 16 spare bytes leave room for mappings that grow, so that a second attempt is seldom
  // needed.
  std::string out(s.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = fn(root_case_map(), out.data(), static_cast<int32_t>(out.size()), s.data(),
                   static_cast<int32_t>(s.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow ICU reports the full length it needs, so the second attempt has exactly enough
      // room. The missing terminator then is only a warning, which U_FAILURE does not count as a
      // failure.
      out.assign(static_cast<std::size_t>(n), '\0');
      continue;
    }
    // Other failures give the text back unmapped; the caller gets no sign of it.
    if (U_FAILURE(status)) return std::string(s);
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return std::string(s);
}

}  // namespace

std::string to_lower(std::string_view s) {
  if (is_ascii(s)) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
  }
  return map_case(s, ucasemap_utf8ToLower);
}

std::string to_upper(std::string_view s) {
  if (is_ascii(s)) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
  }
  return map_case(s, ucasemap_utf8ToUpper);
}

bool is_white_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool is_alphabetic(char32_t c) {
  // Setting bit 0x20 folds upper case onto lower: 'A' (0x41) becomes 0x61. The neighbours stay
  // outside the range: '@' becomes 0x60 and '[' becomes 0x7B.
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  int8_t t = u_charType(static_cast<UChar32>(c));
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

bool is_uppercase(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}

bool is_lowercase(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
}

bool is_invisible_or_control(char32_t c) {
  if (c < 0x80) return c < 0x20 || c == 0x7F;
  const int8_t t = u_charType(static_cast<UChar32>(c));
  return t == U_CONTROL_CHAR || t == U_FORMAT_CHAR || t == U_LINE_SEPARATOR ||
         t == U_PARAGRAPH_SEPARATOR ||
         u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

namespace {

// Whether the character at `pos` is White_Space, and where the next one begins. Bytes that are
// not UTF-8 are no white space: texts from outside (request headers, files) may hold any bytes.
bool white_space_at(std::string_view s, std::size_t pos, std::size_t& next) {
  std::size_t invalid = 0;
  // decode_utf8 does not check its input, so the sequence is tested first. On invalid bytes `next`
  // keeps the caller's value.
  if (utf8_sequence_at(s, pos, invalid) == 0) return false;
  next = pos;
  return is_white_space(decode_utf8(s, next));
}

}  // namespace

std::string_view trim_leading_white_space(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<uint8_t>(s[i]);
    if (c < 0x80) {
      if (c != ' ' && (c < 0x09 || c > 0x0D)) break;
      ++i;
      continue;
    }
    std::size_t next = i;
    if (!white_space_at(s, i, next)) break;
    i = next;
  }
  return s.substr(i);
}

std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t next = begin;
    if (!white_space_at(s, begin, next)) break;
    begin = next;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Goes back over continuation bytes to where the last character begins, but not past `begin`.
    // With U+3000 (E3 80 80) at the end, `start` moves from the last 80 to E3, `next` comes out
    // equal to `end`, and all three bytes are dropped.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<uint8_t>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t next = start;
    // A character that ends before `end` is followed by stray bytes, which are no white space.
    if (!white_space_at(s, start, next) || next != end) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

bool is_blank(std::string_view s) {
  if (!is_valid_utf8(s)) return s.empty();
  return trim_white_space(s).empty();
}

}  // namespace quarn
