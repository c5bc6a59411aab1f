/*
 * Reads JSON straight from the text, with pos_ moving forward over it and no token list. Each
 * reader skips white space, looks at the first byte to choose what to do, and leaves pos_ just
 * past the value. A failure stores one Error and returns false, which callers must pass up at
 * once, since pos_ and depth_ are not restored. Containers share next_item for brackets and commas
 * and count their nesting with enter and leave. Strings share scratch_, so a key or string view
 * must be used or copied before another string is parsed.
 */
#include "json/text_deserializer.h"

#include <algorithm>
#include <array>
#include <bitset>

#include "common/utf8.h"
#include "json/found.h"
#include "json/number.h"
#include "json/plain_run.h"
#include "json/struct_fields.h"
#include "json/value.h"

namespace quarn::json {
namespace {

constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kControlInString =
    "control character (\\u0000-\\u001F) found while parsing a string";

// Bytes below '0' wrap to large unsigned values, so one comparison checks both ends of the range.
bool is_digit(unsigned char c) { return static_cast<unsigned>(c - '0') < 10u; }

// Bytes a string may hold without a closer look: printable ASCII other than '"' and '\\'.
constexpr std::array<bool, 256> make_plain_table() {
  std::array<bool, 256> t{};
  // Entries from 0x80 up stay false, so the string loops stop there and have the UTF-8 sequence
  // checked.
  for (int c = 0x20; c < 0x80; ++c) t[c] = c != '"' && c != '\\';
  return t;
}
constexpr std::array<bool, 256> kPlain = make_plain_table();

int hex_value(unsigned char c) {
  if (static_cast<unsigned>(c - '0') < 10u) return c - '0';
  if (static_cast<unsigned>(c - 'a') < 6u) return c - 'a' + 10;
  if (static_cast<unsigned>(c - 'A') < 6u) return c - 'A' + 10;
  return -1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Positions and errors

bool TextDeserializer::skip_ws() {
  // True means that a byte stands at pos_, which the callers rely on before they look at it.
  const std::size_t n = text_.size();
  while (pos_ < n) {
    char c = text_[pos_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return true;
    ++pos_;
  }
  return false;
}

bool TextDeserializer::fail_at(std::size_t consumed, std::string message) {
  consumed = std::min(consumed, text_.size());
  std::string_view before = text_.substr(0, consumed);
  std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  std::size_t last_newline = before.rfind('\n');
  std::size_t column =
      last_newline == std::string_view::npos ? consumed : consumed - last_newline - 1;
  error_ = Error{std::move(message), line, column};
  return false;
}

bool TextDeserializer::fail_here(std::string_view message) {
  // Counts the byte at pos_ as read. At the end of the text this is one too many, and fail_at
  // clamps it. Where the offending token has already been passed, callers use fail_at(pos_)
  // instead.
  return fail_at(pos_ + 1, std::string(message));
}

bool TextDeserializer::fail_eof_value() { return fail_here(kEofValue); }

bool TextDeserializer::enter(std::size_t bracket_pos) {
  // Tested before counting, so exactly kMaxDepth containers may be open at once. The limit also
  // bounds the recursion of read_value.
  if (depth_ >= kMaxDepth) return fail_at(bracket_pos + 1, "recursion limit exceeded");
  ++depth_;
  return true;
}

bool TextDeserializer::finish() {
  if (skip_ws()) return fail_here("trailing characters");
  return true;
}

// ---------------------------------------------------------------------------------------------
// Tokens

bool TextDeserializer::parse_literal(std::string_view rest) {
  // The caller has already recognised the first letter, so `rest` holds the remaining ones: "ull"
  // for null. What follows the word is left to the next reader.
  ++pos_;
  for (char expected : rest) {
    if (at_end()) return fail_eof_value();
    if (text_[pos_] != expected) return fail_here("expected ident");
    ++pos_;
  }
  return true;
}

bool TextDeserializer::parse_escape(std::string& buf) {
  ++pos_;  // the backslash
  if (at_end()) return fail_here(kEofString);
  char c = text_[pos_++];
  switch (c) {
    case '"':
    case '\\':
    case '/':
      buf.push_back(c);
      return true;
    case 'b':
      buf.push_back('\b');
      return true;
    case 'f':
      buf.push_back('\f');
      return true;
    case 'n':
      buf.push_back('\n');
      return true;
    case 'r':
      buf.push_back('\r');
      return true;
    case 't':
      buf.push_back('\t');
      return true;
    case 'u':
      break;
    default:
      // The letter was already stepped over; going back makes the reported column that of the
      // letter and not of the byte after it.
      --pos_;
      return fail_here("invalid escape");
  }
  // Reads exactly four hex digits in either case, so 00e9 gives 0xE9. On failure pos_ is still at
  // the digit that did not fit.
  auto hex4 = [this](std::uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return fail_here(kEofString);
      int h = hex_value(peek());
      if (h < 0) return fail_here("invalid escape");
      out = out * 16 + static_cast<std::uint32_t>(h);
      ++pos_;
    }
    return true;
  };
  std::uint32_t cp = 0;
  if (!hex4(cp)) return false;
  // The second half of a surrogate pair cannot stand first. The four digits are already consumed,
  // hence fail_at(pos_).
  if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_at(pos_, "lone leading surrogate in hex escape");
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    if (at_end()) return fail_here(kEofString);
    if (peek() != '\\') return fail_here("unexpected end of hex escape");
    ++pos_;
    if (at_end()) return fail_here(kEofString);
    if (peek() != 'u') return fail_here("unexpected end of hex escape");
    ++pos_;
    std::uint32_t low = 0;
    if (!hex4(low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) {
      return fail_at(pos_, "lone leading surrogate in hex escape");
    }
    // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  append_utf8(buf, static_cast<char32_t>(cp));
  return true;
}

// Starts just past the opening quote and ends just past the closing one. Without escapes `out` is
// a view into the text itself; with escapes it is a view of scratch_, which the next escaped
// string overwrites.
bool TextDeserializer::parse_string_body(std::string_view& out) {
  const char* const data = text_.data();
  const std::size_t n = text_.size();
  const std::size_t start = pos_;
  for (;;) {
    // Runs of plain ASCII are the common case: eight bytes at a time, then byte by byte.
    pos_ = skip_plain_words(data, pos_, n);
    // The byte loop covers at most one word, so that after a falsely flagged word the scan returns
    // to the faster word test. Near the end the limit is n, and reaching it means the string was
    // never closed.
    const std::size_t limit = std::min(n, pos_ + 8);
    while (pos_ < limit && kPlain[static_cast<unsigned char>(data[pos_])]) ++pos_;
    if (pos_ == limit && pos_ < n) continue;  // the word test flagged a plain byte
    if (pos_ >= n) return fail_here(kEofString);
    unsigned char c = static_cast<unsigned char>(data[pos_]);
    if (c == '"') {
      out = text_.substr(start, pos_ - start);
      ++pos_;
      return true;
    }
    // Only the first backslash leaves this loop; bytes before it are already checked and need no
    // second look.
    if (c == '\\') break;
    if (c < 0x20) return fail_here(kControlInString);
    if (!skip_utf8()) return false;
  }
  // With escapes: decode into the scratch buffer, appending plain runs as they end.
  scratch_.assign(data + start, pos_ - start);
  // `run` is the start of the bytes checked but not yet copied. For a\nb, scratch_ starts as "a",
  // the escape adds a line break, run moves to the b, and the closing quote appends it.
  std::size_t run = pos_;
  for (;;) {
    // pos_ is inside the text here: the first loop stopped at a backslash, and later rounds pass
    // the end check at the bottom.
    unsigned char c = static_cast<unsigned char>(data[pos_]);
    if (c == '\\') {
      scratch_.append(data + run, pos_ - run);
      if (!parse_escape(scratch_)) return false;
      run = pos_;
    } else if (c == '"') {
      scratch_.append(data + run, pos_ - run);
      out = scratch_;
      ++pos_;
      return true;
    } else if (c < 0x20) {
      return fail_here(kControlInString);
    } else if (c >= 0x80) {
      if (!skip_utf8()) return false;
    } else {
      ++pos_;
    }
    while (pos_ < n && kPlain[static_cast<unsigned char>(data[pos_])]) ++pos_;
    if (pos_ >= n) return fail_here(kEofString);
  }
}

// One multi-byte UTF-8 sequence at pos_: no overlong forms, no surrogates, nothing above
// U+10FFFF.
bool TextDeserializer::skip_utf8() {
  const std::size_t n = text_.size();
  unsigned char c = peek();
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  // C0 and C1 could only begin overlong forms, and 80 to BF cannot begin a sequence, so these fall
  // through to the error.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    // The narrowed second byte does the finer checks: E0 needs A0 or more and F0 needs 90 or more
    // to rule out overlong forms, ED stops at 9F before the surrogates, and F4 stops at 8F, the
    // last below U+110000.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return fail_here("invalid unicode code point");
  }
  ++pos_;
  for (std::size_t i = 1; i < len; ++i) {
    if (pos_ >= n) return fail_here(kEofString);
    unsigned char d = peek();
    unsigned char min = i == 1 ? lo : 0x80, max = i == 1 ? hi : 0xBF;
    if (d < min || d > max) return fail_here("invalid unicode code point");
    ++pos_;
  }
  return true;
}

// Checks the grammar first and converts afterwards. pos_ must be at a minus sign or at the byte to
// be tested as a digit; on success it is just past the number. With value_needed false a float may
// be left unconverted, so num.f must not be used then.
bool TextDeserializer::parse_number(ParsedNumber& num, bool value_needed) {
  const std::size_t n = text_.size();
  const std::size_t start = pos_;
  bool negative = false;
  if (peek() == '-') {
    negative = true;
    ++pos_;
    if (at_end()) return fail_eof_value();
  }
  std::uint64_t mantissa = 0;
  bool overflow = false;
  unsigned char c = peek();
  if (c == '0') {
    // A zero must be the whole integer part: 0.5 passes and 01 is refused.
    ++pos_;
    if (pos_ < n && is_digit(peek())) return fail_here("invalid number");
  } else if (is_digit(c)) {
    while (pos_ < n && is_digit(c = peek())) {
      unsigned d = c - '0';
      // Tested before multiplying, as the product would wrap. With 1844674407370955161 read so
      // far, a next digit of 5 still fits and 6 does not. After an overflow the mantissa is no
      // longer used, but the digits are still stepped over.
      if (mantissa > (UINT64_MAX - d) / 10) overflow = true;
      mantissa = mantissa * 10 + d;
      ++pos_;
    }
  } else {
    return fail_here("invalid number");
  }
  bool is_float = false;
  if (pos_ < n && peek() == '.') {
    is_float = true;
    ++pos_;
    if (at_end()) return fail_eof_value();
    if (!is_digit(peek())) return fail_here("invalid number");
    while (pos_ < n && is_digit(peek())) ++pos_;
  }
  bool exponent = false;
  if (pos_ < n && (peek() == 'e' || peek() == 'E')) {
    is_float = exponent = true;
    ++pos_;
    if (pos_ < n && (peek() == '+' || peek() == '-')) ++pos_;
    if (at_end()) return fail_eof_value();
    if (!is_digit(peek())) return fail_here("invalid number");
    while (pos_ < n && is_digit(peek())) ++pos_;
  }
  // Integers that overflowed are read again below as doubles, from their text.
  if (!is_float && !overflow) {
    if (!negative) {
      num.kind = ParsedNumber::Kind::kUnsigned;
      num.u = mantissa;
      return true;
    }
    // Zero is left out so that -0 becomes a float and keeps its sign. The bound is 2^63, the
    // magnitude of the smallest int64; subtracting from zero in unsigned arithmetic gives its bit
    // pattern without signed overflow.
    if (mantissa != 0 && mantissa <= (std::uint64_t{1} << 63)) {
      num.kind = ParsedNumber::Kind::kNegative;
      num.i = static_cast<std::int64_t>(0 - mantissa);
      return true;
    }
  }
  num.kind = ParsedNumber::Kind::kFloat;
  // Without an exponent, beyond the range of a double takes more than 308 digits.
  if (!value_needed && !exponent && pos_ - start <= 300) return true;
  if (!decimal_to_double(text_.substr(start, pos_ - start), num.f)) {
    return fail_at(pos_, "number out of range");
  }
  return true;
}

// Needs pos_ at the first byte of the value. A scalar that is itself malformed reports its own
// error instead of the type mismatch.
bool TextDeserializer::fail_invalid_type(std::string_view expected) {
  // Scalars are read first so that they can be shown; arrays and objects are not entered.
  unsigned char c = peek();
  std::string found;
  switch (c) {
    case '[':
      // The bracket is not counted as read, so a mismatch at the very start of the text is
      // reported at column 0. Scalars are reported at their last byte.
      return fail_at(pos_, invalid_type("sequence", expected));
    case '{':
      return fail_at(pos_, invalid_type("map", expected));
    case '"': {
      ++pos_;
      std::string_view s;
      if (!parse_string_body(s)) return false;
      found = found_string(s);
      break;
    }
    case 'n':
      if (!parse_literal("ull")) return false;
      found = "null";
      break;
    case 't':
      if (!parse_literal("rue")) return false;
      found = found_bool(true);
      break;
    case 'f':
      if (!parse_literal("alse")) return false;
      found = found_bool(false);
      break;
    default: {
      if (c != '-' && !is_digit(c)) return fail_here("expected value");
      ParsedNumber n;
      if (!parse_number(n)) return false;
      found = found_number(n);
    }
  }
  return fail_at(pos_, invalid_type(found, expected));
}

// ---------------------------------------------------------------------------------------------
// Containers

bool TextDeserializer::next_item(char close, bool first, bool& closed) {
  // Call this once the opening bracket is consumed, and again after each item. When it succeeds
  // without closing, pos_ is at the first byte of the next item, so readers may look at it
  // directly.
  if (!skip_ws()) return fail_here(close == ']' ? kEofList : kEofObject);
  char c = text_[pos_];
  if (c == close) {
    ++pos_;
    closed = true;
    return true;
  }
  closed = false;
  // No comma is due before the first item. In [,1] the comma is therefore left for the element's
  // reader to refuse.
  if (first) return true;
  if (c != ',') return fail_here(close == ']' ? "expected `,` or `]`" : "expected `,` or `}`");
  ++pos_;
  // After a comma a value is due, so the end of the text is reported as a missing value and not as
  // an open list.
  if (!skip_ws()) return fail_eof_value();
  if (text_[pos_] == close) return fail_here("trailing comma");
  return true;
}

bool TextDeserializer::read_key(std::string_view& key) {
  if (peek() != '"') return fail_here("key must be a string");
  ++pos_;
  // The key may be a view of scratch_ and does not outlast the reading of an escaped string in the
  // value.
  return parse_string_body(key);
}

bool TextDeserializer::parse_colon() {
  if (!skip_ws()) return fail_here(kEofObject);
  if (peek() != ':') return fail_here("expected `:`");
  ++pos_;
  return true;
}

bool TextDeserializer::skip_scalar() {
  unsigned char c = peek();
  switch (c) {
    case '"': {
      ++pos_;
      std::string_view s;
      // The string is still checked in full, escapes and UTF-8 included; its contents are dropped.
      return parse_string_body(s);
    }
    case 'n':
      return parse_literal("ull");
    case 't':
      return parse_literal("rue");
    case 'f':
      return parse_literal("alse");
    default:
      if (c != '-' && !is_digit(c)) return fail_here("expected value");
      ParsedNumber n;
      // False because the number's value is not used; its grammar and range are still checked.
      return parse_number(n, false);
  }
}

bool TextDeserializer::skip_value() {
  if (!skip_ws()) return fail_eof_value();
  char c = text_[pos_];
  if (c == '[' || c == '{') return skip_container();
  return skip_scalar();
}

bool TextDeserializer::read_value_text(std::string& out) {
  if (!skip_ws()) return fail_eof_value();
  // Taken after the white space, so the copy starts at the value's first byte. White space inside
  // the value is kept: {"a": 1} is copied with its space.
  const std::size_t start = pos_;
  if (!skip_value()) return false;
  out.assign(text_.data() + start, pos_ - start);
  return true;
}

// Iterative: an explicit stack of open brackets, bounded by the depth limit.
bool TextDeserializer::skip_container() {
  // One bit for each open bracket, telling which closing one to expect. enter fails before `open`
  // can pass kMaxDepth, so the index stays in range. depth_ also counts the containers around this
  // one, while `open` starts from zero here.
  std::bitset<kMaxDepth + 1> is_object;
  std::size_t open = 0;
  bool first = true;
  for (;;) {
    // `first` has two uses: it says that an opening bracket waits to be consumed, and it tells
    // next_item that no comma is due.
    if (first) {
      // pos_ is at an opening bracket.
      char c = text_[pos_];
      if (!enter(pos_)) return false;
      ++pos_;
      is_object[open++] = c == '{';
    }
    bool object = is_object[open - 1];
    bool closed = false;
    if (!next_item(object ? '}' : ']', first, closed)) return false;
    // Cleared at once, so that after an inner container closes, the outer one asks for a comma or
    // its own bracket.
    first = false;
    if (closed) {
      --open;
      leave();
      // The outermost bracket is closed and pos_ is just past it, as after a scalar.
      if (open == 0) break;
      continue;
    }
    if (object) {
      std::string_view key;
      if (!read_key(key) || !parse_colon()) return false;
      if (!skip_ws()) return fail_eof_value();
    }
    char c = text_[pos_];
    if (c == '[' || c == '{') {
      first = true;
      continue;
    }
    if (!skip_scalar()) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Reads by kind

bool TextDeserializer::read_string(std::string& out) {
  if (!skip_ws()) return fail_eof_value();
  if (peek() != '"') return fail_invalid_type("a string");
  ++pos_;
  std::string_view s;
  if (!parse_string_body(s)) return false;
  // Copied because the view may lie in scratch_.
  out.assign(s.data(), s.size());
  return true;
}

bool TextDeserializer::read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view type) {
  if (!skip_ws()) return fail_eof_value();
  unsigned char c = peek();
  // A minus sign passes this test so that -5 is refused as the integer it is, with its value in
  // the message, and not as a wrong type.
  if (c != '-' && !is_digit(c)) return fail_invalid_type(type);
  ParsedNumber n;
  if (!parse_number(n)) return false;
  std::string message;
  if (!number_to_unsigned(n, max, type, out, message)) return fail_at(pos_, std::move(message));
  return true;
}

bool TextDeserializer::read_signed(std::int64_t& out, std::int64_t min, std::int64_t max,
                                   std::string_view type) {
  if (!skip_ws()) return fail_eof_value();
  unsigned char c = peek();
  // What is not a number goes to fail_invalid_type, which also tells a wrong type from a byte that
  // begins no value.
  if (c != '-' && !is_digit(c)) return fail_invalid_type(type);
  ParsedNumber n;
  if (!parse_number(n)) return false;
  std::string message;
  if (!number_to_signed(n, min, max, type, out, message)) return fail_at(pos_, std::move(message));
  return true;
}

bool TextDeserializer::read_f64(double& out) {
  if (!skip_ws()) return fail_eof_value();
  unsigned char c = peek();
  if (c != '-' && !is_digit(c)) return fail_invalid_type("f64");
  ParsedNumber n;
  if (!parse_number(n)) return false;
  out = number_to_double(n);
  return true;
}

bool TextDeserializer::read_bool(bool& out) {
  if (!skip_ws()) return fail_eof_value();
  char c = text_[pos_];
  if (c == 't') {
    // Set before the remaining letters are checked, so `out` may have changed even when the read
    // fails.
    out = true;
    return parse_literal("rue");
  }
  if (c == 'f') {
    out = false;
    return parse_literal("alse");
  }
  return fail_invalid_type("a boolean");
}

bool TextDeserializer::read_null(bool& is_null) {
  if (!skip_ws()) return fail_eof_value();
  // The first letter decides. For anything but null this succeeds and moves past white space
  // alone, so the caller can go on to read the value itself.
  is_null = text_[pos_] == 'n';
  return !is_null || parse_literal("ull");
}

bool TextDeserializer::read_sequence(ElementReader element) {
  if (!skip_ws()) return fail_eof_value();
  if (text_[pos_] != '[') return fail_invalid_type("a sequence");
  if (!enter(pos_)) return false;
  ++pos_;
  for (bool first = true;; first = false) {
    bool closed = false;
    if (!next_item(']', first, closed)) return false;
    if (closed) break;
    // The callback must consume exactly one value, since next_item then expects a comma or the
    // closing bracket.
    if (!element(*this)) return false;
  }
  leave();
  return true;
}

bool TextDeserializer::read_map(EntryReader entry) {
  if (!skip_ws()) return fail_eof_value();
  if (text_[pos_] != '{') return fail_invalid_type("a map");
  if (!enter(pos_)) return false;
  ++pos_;
  // Declared outside the loop so that its storage is reused from entry to entry.
  std::string key;
  for (bool first = true;; first = false) {
    bool closed = false;
    if (!next_item('}', first, closed)) return false;
    if (closed) break;
    std::string_view k;
    if (!read_key(k)) return false;
    key.assign(k.data(), k.size());  // the entry may reuse the scratch buffer
    if (!parse_colon() || !entry(*this, key)) return false;
  }
  leave();
  return true;
}

bool TextDeserializer::read_enum(std::span<const std::string_view> words, std::size_t& index) {
  if (!skip_ws()) return fail_eof_value();
  // Runs before any other string is parsed, so a word held in scratch_ is still intact. The words
  // are compared exactly, case included.
  auto match = [&](std::string_view word) {
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (words[i] == word) {
        index = i;
        return true;
      }
    }
    return fail_at(pos_, unknown_variant(word, words));
  };
  char c = text_[pos_];
  // Two forms are accepted, "word" and {"word": null}, and both give the same index.
  if (c == '"') {
    ++pos_;
    std::string_view word;
    return parse_string_body(word) && match(word);
  }
  if (c != '{') return fail_here("expected value");
  if (!enter(pos_)) return false;
  ++pos_;
  if (!skip_ws()) return fail_eof_value();
  if (peek() == '}') return fail_here("expected value");
  std::string_view word;
  // The word is matched before the colon is read, so an unknown word is reported ahead of any
  // trouble with its value.
  if (!read_key(word) || !match(word) || !parse_colon()) return false;
  // The variant carries no data: its value must be null.
  if (!skip_ws()) return fail_eof_value();
  if (peek() != 'n') return fail_invalid_type("unit");
  if (!parse_literal("ull")) return false;
  if (!skip_ws()) return fail_here(kEofObject);
  // One entry is the limit; a comma here is refused like any other byte.
  if (peek() != '}') return fail_here("expected value");
  ++pos_;
  leave();
  return true;
}

// Calls itself for nested values. `out` is assigned a container only after its closing bracket,
// but a literal is assigned before its letters are checked, so `out` means nothing after a
// failure.
bool TextDeserializer::read_value(Value& out) {
  if (!skip_ws()) return fail_eof_value();
  unsigned char c = peek();
  switch (c) {
    case '"': {
      ++pos_;
      std::string_view s;
      if (!parse_string_body(s)) return false;
      out = Value(std::string(s));
      return true;
    }
    case 'n':
      out = Value();
      return parse_literal("ull");
    case 't':
      out = Value(true);
      return parse_literal("rue");
    case 'f':
      out = Value(false);
      return parse_literal("alse");
    case '[': {
      if (!enter(pos_)) return false;
      ++pos_;
      Value::Array items;
      for (bool first = true;; first = false) {
        bool closed = false;
        if (!next_item(']', first, closed)) return false;
        if (closed) break;
        // The element is created first and filled in place. Nested calls build their own arrays,
        // so the reference to the last element stays valid.
        items.emplace_back();
        if (!read_value(items.back())) return false;
      }
      leave();
      out = Value(std::move(items));
      return true;
    }
    case '{': {
      if (!enter(pos_)) return false;
      ++pos_;
      std::vector<Object::Member> members;
      for (bool first = true;; first = false) {
        bool closed = false;
        if (!next_item('}', first, closed)) return false;
        if (closed) break;
        std::string_view k;
        if (!read_key(k)) return false;
        // The key is copied before its value is read, because an escaped string in the value would
        // overwrite scratch_.
        members.emplace_back(std::string(k), Value());
        if (!parse_colon() || !read_value(members.back().second)) return false;
      }
      leave();
      // Members are handed over in text order with any repeated keys among them.
      out = Value(Object::from_members(std::move(members)));
      return true;
    }
    default:
      break;
  }
  if (c != '-' && !is_digit(c)) return fail_here("expected value");
  ParsedNumber n;
  if (!parse_number(n)) return false;
  switch (n.kind) {
    case ParsedNumber::Kind::kUnsigned:
      out = Value(n.u);
      break;
    case ParsedNumber::Kind::kNegative:
      out = Value(n.i);
      break;
    case ParsedNumber::Kind::kFloat:
      out = Value(n.f);
      break;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Records

bool TextDeserializer::read_struct(const StructSpec& spec, FieldReader field) {
  // A record may be written as an object with keys or as an array in the order of the spec's
  // fields.
  if (!skip_ws()) return fail_eof_value();
  char c = text_[pos_];
  if (c == '{') return read_struct_object(spec, field);
  if (c == '[') return read_struct_array(spec, field);
  return fail_invalid_type(struct_expectation(spec));
}

bool TextDeserializer::read_struct_object(const StructSpec& spec, FieldReader field) {
  if (!enter(pos_)) return false;
  ++pos_;
  FieldSet seen(spec.fields.size());
  std::size_t hint = 0;
  for (bool first = true;; first = false) {
    bool closed = false;
    if (!next_item('}', first, closed)) return false;
    if (closed) break;
    std::string_view key;
    if (!read_key(key)) return false;
    // The key is looked up and used before its value is read, while its view is still good.
    std::size_t index = find_field(spec, key, hint);
    if (index != kNoField) {
      // A repeated key fails before its value is looked at.
      if (seen.test_and_set(index)) return fail_at(pos_, duplicate_field(key));
      // An unknown key leaves the hint alone: for fields a, b, c and the keys a, x, b, the hint is
      // still 1 when b arrives and finds it at once.
      hint = index + 1;
    }
    if (!parse_colon()) return false;
    // An unknown field is skipped but must still be valid JSON. A known one is read by the
    // callback, which must consume exactly one value.
    if (index == kNoField ? !skip_value() : !field(*this, index)) return false;
  }
  // Required fields can be judged only once the object has ended, so the error stands at its
  // closing brace.
  std::size_t missing = first_missing(spec, seen);
  if (missing != kNoField) return fail_at(pos_, missing_field(spec.fields[missing].key));
  leave();
  return true;
}

bool TextDeserializer::read_struct_array(const StructSpec& spec, FieldReader field) {
  if (!enter(pos_)) return false;
  ++pos_;
  bool closed = false;
  // Once the array closes, the loop goes on over the remaining fields to see whether they may be
  // absent. With three fields and only the last kDefaulted, [1,2] is accepted, while [1] fails at
  // index 1 with "invalid length 1".
  for (std::size_t i = 0; i < spec.fields.size(); ++i) {
    if (!closed && !next_item(']', i == 0, closed)) return false;
    if (!closed) {
      if (!field(*this, i)) return false;
      continue;
    }
    // The array ended before field i.
    if (spec.fields[i].presence != Presence::kDefaulted) return fail_at(pos_, short_array(spec, i));
  }
  // Each field has had its element, so only the closing bracket may follow. next_item would accept
  // a further element after a comma, so the check is made here.
  if (!closed) {
    if (!skip_ws()) return fail_here(kEofList);
    char c = text_[pos_];
    if (c == ',') {
      ++pos_;
      if (skip_ws() && text_[pos_] == ']') return fail_here("trailing comma");
      return fail_here("trailing characters");
    }
    if (c != ']') return fail_here("trailing characters");
    ++pos_;
  }
  leave();
  return true;
}

}  // namespace quarn::json
