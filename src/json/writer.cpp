/*
 * Turns values into JSON text by appending to one growing string. The append functions write
 * single tokens and know nothing of nesting; the Writer puts separators and indentation around
 * them. Its state is the text, a stack with one flag per open container, and a mark that a key is
 * waiting for its value. Values pass through before_value(), which uses this state to decide on a
 * comma and a line break, and key() does the same for a member name. Begin and end calls have to
 * be paired before take() hands over the text and resets the state.
 */
#include "json/writer.h"

#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>

#include "common/utf8.h"
#include "json/plain_run.h"
#include "json/value.h"

namespace quarn::json {
namespace {

// 0: copy as is; '8': the start of a UTF-8 sequence, to be checked; otherwise the letter of the
// short escape, or 'u' for \u00xx.
constexpr std::array<char, 256> make_escape_table() {
  std::array<char, 256> t{};
  // The assignments below overwrite five of these entries with short escapes, so this loop has to
  // run first. 0x7F lies in neither range and stays 0.
  for (int c = 0; c < 0x20; ++c) t[c] = 'u';
  for (int c = 0x80; c < 0x100; ++c) t[c] = '8';
  t['\b'] = 'b';
  t['\t'] = 't';
  t['\n'] = 'n';
  t['\f'] = 'f';
  t['\r'] = 'r';
  t['"'] = '"';
  t['\\'] = '\\';
  return t;
}
constexpr std::array<char, 256> kEscape = make_escape_table();

// Appends the finite `v` laid out from its shortest round-trip digits.
void append_finite(std::string& out, double v) {
  // The longest results, such as -1.7976931348623157e+308, have 24 characters, so the conversion
  // cannot run out of room and res.ec is not looked at.
  char buf[40];
  // Scientific form gives the shortest digits as d[.ddd]e<sign><exp>.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const char* p = buf;
  const char* end = res.ptr;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  char digits[20];
  int n = 0;
  digits[n++] = *p++;
  if (*p == '.') {
    ++p;
    while (*p != 'e') digits[n++] = *p++;
  }
  ++p;  // 'e'
  bool negative_exp = *p == '-';
  ++p;
  int exp = 0;
  while (p < end) exp = exp * 10 + (*p++ - '0');
  if (negative_exp) exp = -exp;
  while (n > 1 && digits[n - 1] == '0') --n;  // zero is the single digit 0

  // 1e15 is still written out as 1000000000000000.0, while 1e16 falls through to the exponent form
  // and becomes 1e+16.
  if (exp >= -5 && exp <= 15) {
    // No digit lies right of the point: 1200 has digits 12 and exp 3, so two zeros are added,
    // giving 1200.0.
    if (exp >= n - 1) {
      out.append(digits, n);
      out.append(static_cast<std::size_t>(exp - (n - 1)), '0');
      out.append(".0");
    } else if (exp >= 0) {
      // The point falls between the digits: 12.5 has digits 125 and exp 1, giving 12, the point
      // and 5.
      out.append(digits, exp + 1);
      out.push_back('.');
      out.append(digits + exp + 1, n - exp - 1);
    } else {
      // 0.00125 has digits 125 and exp -3, so -exp - 1 puts two zeros after the point.
      out.append("0.");
      out.append(static_cast<std::size_t>(-exp - 1), '0');
      out.append(digits, n);
    }
    return;
  }
  out.push_back(digits[0]);
  if (n > 1) {
    out.push_back('.');
    out.append(digits + 1, n - 1);
  }
  out.push_back('e');
  out.push_back(exp < 0 ? '-' : '+');
  char ebuf[8];
  auto er = std::to_chars(ebuf, ebuf + sizeof ebuf, exp < 0 ? -exp : exp);
  out.append(ebuf, er.ptr);
}

}  // namespace

void append_string(std::string& out, std::string_view s) {
  out.push_back('"');
  const char* p = s.data();
  const char* end = p + s.size();
  // run marks the first byte not copied yet. Bytes that need no change gather between run and p
  // and are appended in one piece when something has to be replaced, or at the end.
  const char* run = p;
  for (; p < end; ++p) {
    p = s.data() + skip_plain_words(s.data(), static_cast<std::size_t>(p - s.data()), s.size());
    // The skip can reach the end of the text, where *p must not be read.
    if (p == end) break;
    char e = kEscape[static_cast<unsigned char>(*p)];
    if (e == 0) continue;
    if (e == '8') {
      // Texts from outside (folder and file names, branch and author names) may hold bytes that
      // are not UTF-8; written as they are, they would make the whole document unreadable.
      std::size_t invalid = 0;
      std::size_t n = utf8_sequence_at(s, static_cast<std::size_t>(p - s.data()), invalid);
      if (n != 0) {
        // Stops on the last byte of the sequence, because the loop's own ++p makes the final step.
        p += n - 1;
        continue;
      }
      out.append(run, p);
      out.append("\xEF\xBF\xBD");
      p += invalid - 1;
      run = p + 1;
      continue;
    }
    out.append(run, p);
    if (e == 'u') {
      static constexpr char kHex[] = "0123456789abcdef";
      unsigned char c = static_cast<unsigned char>(*p);
      char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      out.append(u, 6);
    } else {
      char esc[2] = {'\\', e};
      out.append(esc, 2);
    }
    run = p + 1;
  }
  out.append(run, end);
  out.push_back('"');
}

void append_u64(std::string& out, std::uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void append_i64(std::string& out, std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void append_double(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out.append("null");
    return;
  }
  append_finite(out, v);
}

std::string format_double(double v) {
  std::string s;
  append_double(s, v);
  return s;
}

Writer::Writer(bool indented) : indented_(indented) { out_.reserve(128); }

void Writer::newline_indent(std::size_t depth) {
  out_.push_back('\n');
  out_.append(depth * 2, ' ');
}

void Writer::before_value() {
  // key() has already placed the comma and the line break, so the value follows on the same line
  // and only the mark is cleared.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // With no container open this is the top-level value, which takes no separator.
  if (has_item_.empty()) return;
  if (has_item_.back()) out_.push_back(',');
  has_item_.back() = 1;
  if (indented_) newline_indent(has_item_.size());
}

void Writer::open(char bracket) {
  before_value();
  out_.push_back(bracket);
  has_item_.push_back(0);
}

void Writer::close(char bracket) {
  assert(!has_item_.empty() && !after_key_);
  bool had_items = has_item_.back();
  has_item_.pop_back();
  // The depth is taken after the pop, which lines the bracket up with the line that opened the
  // container. An empty container stays on one line as {} or [], even when indenting.
  if (indented_ && had_items) newline_indent(has_item_.size());
  out_.push_back(bracket);
}

void Writer::begin_object() { open('{'); }
void Writer::end_object() { close('}'); }
void Writer::begin_array() { open('['); }
void Writer::end_array() { close(']'); }

void Writer::key(std::string_view k) {
  assert(!has_item_.empty() && !after_key_);
  if (has_item_.back()) out_.push_back(',');
  has_item_.back() = 1;
  if (indented_) newline_indent(has_item_.size());
  append_string(out_, k);
  if (indented_) {
    out_.append(": ");
  } else {
    out_.push_back(':');
  }
  after_key_ = true;
}

void Writer::string(std::string_view s) {
  before_value();
  append_string(out_, s);
}
void Writer::u64(std::uint64_t v) {
  before_value();
  append_u64(out_, v);
}
void Writer::i64(std::int64_t v) {
  before_value();
  append_i64(out_, v);
}
void Writer::f64(double v) {
  before_value();
  append_double(out_, v);
}
void Writer::boolean(bool v) {
  before_value();
  out_.append(v ? "true" : "false");
}
void Writer::null() {
  before_value();
  out_.append("null");
}
// The text goes in byte for byte, so it keeps its own line breaks and is not indented to the
// current depth.
void Writer::raw(std::string_view json_value) {
  before_value();
  out_.append(json_value);
}

void Writer::value(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull:
      null();
      break;
    case Value::Kind::kBool:
      boolean(v.as_bool());
      break;
    case Value::Kind::kUnsigned:
      u64(v.as_unsigned());
      break;
    case Value::Kind::kNegative:
      i64(v.as_negative());
      break;
    case Value::Kind::kFloat:
      f64(v.as_float());
      break;
    case Value::Kind::kString:
      string(v.as_string());
      break;
    case Value::Kind::kArray:
      begin_array();
      for (const Value& e : v.as_array()) value(e);
      end_array();
      break;
    case Value::Kind::kObject:
      begin_object();
      for (const auto& [k, e] : v.as_object()) {
        key(k);
        value(e);
      }
      end_object();
      break;
  }
}

std::string Writer::take() {
  std::string s = std::move(out_);
  // A moved-from string has unspecified content, so it is emptied explicitly before the writer is
  // used for another text.
  clear();
  return s;
}

void Writer::clear() {
  out_.clear();
  has_item_.clear();
  after_key_ = false;
}

}  // namespace quarn::json
