#include "json/compact_sorted.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <vector>

#include "common/utf8.h"
#include "json/number.h"
#include "json/plain_run.h"
#include "json/text_deserializer.h"
#include "json/value.h"
#include "json/writer.h"

namespace quarn::json {
namespace {

// Walks one value and accepts only what the writer itself would write for it once parsed. No
// Value is built: a string is compared with its escaped form, a number with its written form,
// and each key with the key before it in the same object. It stops at the first byte that
// differs. Well-formedness is checked along the way (the walk accepts a subset of JSON, nested
// no deeper than the reader allows), so a text it accepts always parses.
class CompactSortedCheck {
 public:
  explicit CompactSortedCheck(std::string_view text) : t_(text) {}

  bool run() {
    constexpr std::size_t kMaxOpen = TextDeserializer::kMaxDepth;
    std::bitset<kMaxOpen> is_object;
    std::size_t open = 0;
    for (;;) {
      // At a value.
      if (p_ >= t_.size()) return false;
      const char c = t_[p_];
      if (c == '{' || c == '[') {
        if (open == kMaxOpen) return false;
        ++p_;
        is_object[open] = c == '{';
        if (p_ < t_.size() && t_[p_] == (c == '{' ? '}' : ']')) {
          ++p_;  // empty
        } else {
          ++open;
          if (c == '{' && !member_key(open - 1, true)) return false;
          continue;
        }
      } else if (!scalar()) {
        return false;
      }
      // After a value: a comma and the next one, or closing brackets.
      for (;;) {
        if (open == 0) return p_ == t_.size();
        if (p_ >= t_.size()) return false;
        const bool object = is_object[open - 1];
        const char d = t_[p_++];
        if (d == ',') {
          if (object && !member_key(open - 1, false)) return false;
          break;
        }
        if (d != (object ? '}' : ']')) return false;
        --open;
      }
    }
  }

 private:
  // A key and its colon; a key must sort after the one before it in the same object, which also
  // rules out a repeated key (whose last value the parsed form would keep). Keys are compared
  // decoded: in place when they hold no escape, else decoded into the level's own text.
  bool member_key(std::size_t level, bool first) {
    if (p_ >= t_.size() || t_[p_] != '"') return false;
    Level& l = levels_[level];
    const std::size_t start = p_ + 1;
    bool escaped = false;
    if (!string(&escaped)) return false;
    std::string_view key = t_.substr(start, p_ - 1 - start);
    if (escaped) {
      decoded_.clear();
      decode(key, decoded_);
      key = decoded_;
    }
    if (!first && !sorts_after(key, l.last)) return false;
    if (escaped) {
      l.storage.swap(decoded_);
      l.last = l.storage;
    } else {
      l.last = key;
    }
    if (p_ >= t_.size() || t_[p_] != ':') return false;
    ++p_;
    return true;
  }

  // In byte order; keys mostly differ within their first bytes.
  static bool sorts_after(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) > static_cast<unsigned char>(b[i]);
    }
    return a.size() > b.size();
  }

  // The escapes that string() accepted, decoded.
  static void decode(std::string_view s, std::string& out) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] != '\\') {
        out.push_back(s[i]);
        continue;
      }
      const char e = s[++i];
      switch (e) {
        case 'b':
          out.push_back('\b');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 'u':
          out.push_back(static_cast<char>((s[i + 3] - '0') * 16 + hex_digit(s[i + 4])));
          i += 4;
          break;
        default:  // '"' and '\\'
          out.push_back(e);
      }
    }
  }

  static int hex_digit(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

  bool scalar() {
    switch (t_[p_]) {
      case '"':
        return string(nullptr);
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  bool literal(std::string_view word) {
    if (t_.substr(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  // At the opening quote. The writer copies every byte but '"', '\\' and those below 0x20, and
  // escapes those as \" \\ \b \t \n \f \r or \u00xx (lower-case hex). `escaped` tells whether
  // there was an escape.
  bool string(bool* escaped) {
    const char* const data = t_.data();
    const std::size_t n = t_.size();
    ++p_;
    for (;;) {
      p_ = skip_plain_words(data, p_, n);
      if (p_ >= n) return false;
      const auto c = static_cast<unsigned char>(data[p_]);
      if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
        ++p_;
        continue;
      }
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c >= 0x80) {
        std::size_t invalid = 0;
        const std::size_t len = utf8_sequence_at(t_, p_, invalid);
        if (len == 0) return false;
        p_ += len;
        continue;
      }
      if (c != '\\' || !escape()) return false;  // a control byte is not JSON
      if (escaped) *escaped = true;
    }
  }

  // At a backslash: one of the escapes the writer uses.
  bool escape() {
    if (p_ + 1 >= t_.size()) return false;
    switch (t_[p_ + 1]) {
      case '"':
      case '\\':
      case 'b':
      case 't':
      case 'n':
      case 'f':
      case 'r':
        p_ += 2;
        return true;
      case 'u': {
        // \u00xx for a control byte without a short escape.
        const std::string_view hex = t_.substr(p_ + 2, 4);
        if (hex.size() != 4 || hex[0] != '0' || hex[1] != '0' || (hex[2] != '0' && hex[2] != '1'))
          return false;
        if (!((hex[3] >= '0' && hex[3] <= '9') || (hex[3] >= 'a' && hex[3] <= 'f'))) return false;
        const int byte = (hex[2] - '0') * 16 + hex_digit(hex[3]);
        if (byte == '\b' || byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r')
          return false;
        p_ += 6;
        return true;
      }
      default:
        return false;
    }
  }

  // An integer is written in plain decimal when it fits 64 bits (unsigned, or signed when
  // negative); every other number as the shortest text that reads back to the same double, which
  // is compared here with the number as spelt.
  bool number() {
    const std::size_t n = t_.size();
    const std::size_t start = p_;
    const bool negative = t_[p_] == '-';
    if (negative) ++p_;
    auto digits = [&] {
      const std::size_t from = p_;
      while (p_ < n && t_[p_] >= '0' && t_[p_] <= '9') ++p_;
      return p_ - from;
    };
    const std::size_t first_digit = p_;
    const std::size_t int_digits = digits();
    if (int_digits == 0 || (int_digits > 1 && t_[first_digit] == '0')) return false;
    bool is_float = false;
    if (p_ < n && t_[p_] == '.') {
      ++p_;
      if (digits() == 0) return false;
      is_float = true;
    }
    bool exponent = false;
    if (p_ < n && (t_[p_] == 'e' || t_[p_] == 'E')) {
      exponent = true;
      ++p_;
      if (p_ < n && (t_[p_] == '+' || t_[p_] == '-')) ++p_;
      if (digits() == 0) return false;
      is_float = true;
    }
    const std::string_view spelt = t_.substr(start, p_ - start);
    if (!is_float) {
      const std::string_view magnitude = t_.substr(first_digit, int_digits);
      if (!negative) {
        return int_digits < 20 || (int_digits == 20 && magnitude <= "18446744073709551615");
      }
      // "-0" reads as a float and is written -0.0.
      if (t_[first_digit] == '0') return false;
      return int_digits < 19 || (int_digits == 19 && magnitude <= "9223372036854775808");
    }
    if (!exponent && plain_float_in_form(t_.substr(first_digit, int_digits),
                                         t_.substr(first_digit + int_digits + 1,
                                                   p_ - first_digit - int_digits - 1))) {
      return true;
    }
    double v = 0;
    if (!decimal_to_double(spelt, v)) return false;
    written_.clear();
    append_double(written_, v);
    return written_ == spelt;
  }

  // Whether a float spelt "{whole}.{fraction}" is surely in the writer's form without
  // converting it. A decimal of at most 15 significant digits (in the normal range of doubles)
  // comes back from its double with those very digits, and those are then the shortest ones that
  // read back to it; so where the writer spells the value plainly (decimal exponents -5 to 15),
  // the layout alone decides: no zero at the end of the fraction except in "{whole}.0", and no
  // more than four zeros after "0.". false also means "not known": the caller then compares with
  // the written text.
  static bool plain_float_in_form(std::string_view whole, std::string_view fraction) {
    auto count = [](std::string_view s, auto&& pred, bool from_end) {
      std::size_t k = 0;
      while (k < s.size() && pred(from_end ? s[s.size() - 1 - k] : s[k])) ++k;
      return k;
    };
    auto is_zero = [](char c) { return c == '0'; };
    if (whole == "0") {
      const std::size_t leading = count(fraction, is_zero, false);
      if (leading == fraction.size()) return fraction == "0";  // zero is written 0.0
      return fraction.back() != '0' && leading <= 4 && fraction.size() - leading <= 15;
    }
    if (whole.size() > 16) return false;  // decimal exponent above 15: written with e+
    if (fraction == "0") return whole.size() - count(whole, is_zero, true) <= 15;
    return fraction.back() != '0' && whole.size() + fraction.size() <= 15;
  }

  std::string_view t_;
  std::size_t p_ = 0;
  struct Level {
    std::string_view last;  // the key before, in the text or in `storage`
    std::string storage;    // the key before, decoded, when it held an escape
  };
  // Per open container (a level's key may point into its own storage: never moved).
  std::vector<Level> levels_ = std::vector<Level>(TextDeserializer::kMaxDepth);
  std::string decoded_;
  std::string written_;
};

}  // namespace

bool is_compact_sorted(std::string_view text) { return CompactSortedCheck(text).run(); }

Result<std::string, Error> to_compact_sorted(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  TextDeserializer d(text);
  if (!d.read_compact_sorted(out) || !d.finish()) return err(d.take_error());
  return out;
}

// ---------------------------------------------------------------------------------------------
// Writing the form while reading

// Each object's members are written out as they are read; an object whose keys turn out not to
// be in strictly ascending order has its members' texts put in order (a repeated key keeping its
// last one) when it closes. One entry per nesting level, reused by the objects met at that level.
struct TextDeserializer::SortScratch {
  struct Member {
    std::size_t key_begin, key_size;  // in Level::keys, decoded
    std::size_t begin, end;           // its "key":value in the output
  };
  struct Level {
    std::vector<Member> members;
    std::string keys;
    std::string_view key(const Member& m) const {
      return std::string_view(keys).substr(m.key_begin, m.key_size);
    }
  };
  std::vector<Level> levels = std::vector<Level>(kMaxDepth);
  std::string moved;               // the members of the object being put in order
  std::vector<std::size_t> order;  // their order
  // Putting an object in order moves its whole text once more, so objects out of order nested
  // in objects out of order move the same bytes again at each level. Past this many bytes the
  // value is read and written the plain way instead, whose cost does not grow with the nesting.
  std::size_t move_budget = 0;
  bool over_budget = false;

  // Rewrites the members of `level`, written from `body` on in reading order, in key order; of
  // equal keys the one read last stands. False (and over_budget) past the move budget.
  bool put_in_order(std::string& out, std::size_t body, const Level& level);
};

namespace {

// Insertion sort for the few members of most objects (no buffer to allocate), stable.
template <class Less>
void stable_order(std::vector<std::size_t>& order, Less less) {
  if (order.size() > 32) {
    std::stable_sort(order.begin(), order.end(), less);
    return;
  }
  for (std::size_t i = 1; i < order.size(); ++i) {
    const std::size_t item = order[i];
    std::size_t j = i;
    for (; j > 0 && less(item, order[j - 1]); --j) order[j] = order[j - 1];
    order[j] = item;
  }
}

}  // namespace

bool TextDeserializer::SortScratch::put_in_order(std::string& out, std::size_t body,
                                                 const Level& level) {
  const auto& members = level.members;
  order.resize(members.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  stable_order(order, [&](std::size_t a, std::size_t b) {
    return level.key(members[a]) < level.key(members[b]);
  });
  if (out.size() - body > move_budget) {
    over_budget = true;
    return false;
  }
  move_budget -= out.size() - body;
  moved.assign(out, body);
  out.resize(body);
  bool any = false;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const Member& m = members[order[k]];
    // Of equal keys the one read last stands: the sort kept them in reading order.
    if (k + 1 < order.size() && level.key(m) == level.key(members[order[k + 1]])) continue;
    if (any) out.push_back(',');
    out.append(moved, m.begin - body, m.end - m.begin);
    any = true;
  }
  return true;
}

bool TextDeserializer::read_compact_sorted(std::string& out) {
  const std::size_t start = pos_, depth = depth_, written = out.size();
  SortScratch scratch;
  scratch.move_budget = 4 * (text_.size() - pos_) + 65536;
  if (write_compact_sorted(out, scratch)) return true;
  if (!scratch.over_budget) return false;
  pos_ = start;
  depth_ = depth;
  out.resize(written);
  Value value;
  if (!read_value(value)) return false;
  append_json(out, value);
  return true;
}

// Reads exactly as read_value reads (the same steps in the same order, so the same faults at
// the same places), and writes what Writer::value writes for the value read.
bool TextDeserializer::write_compact_sorted(std::string& out, SortScratch& scratch) {
  if (!skip_ws()) return fail_eof_value();
  const unsigned char c = peek();
  switch (c) {
    case '"': {
      ++pos_;
      std::string_view s;
      if (!parse_string_body(s)) return false;
      append_string(out, s);
      return true;
    }
    case 'n':
      if (!parse_literal("ull")) return false;
      out.append("null");
      return true;
    case 't':
      if (!parse_literal("rue")) return false;
      out.append("true");
      return true;
    case 'f':
      if (!parse_literal("alse")) return false;
      out.append("false");
      return true;
    case '[': {
      if (!enter(pos_)) return false;
      ++pos_;
      out.push_back('[');
      for (bool first = true;; first = false) {
        bool closed = false;
        if (!next_item(']', first, closed)) return false;
        if (closed) break;
        if (!first) out.push_back(',');
        if (!write_compact_sorted(out, scratch)) return false;
      }
      leave();
      out.push_back(']');
      return true;
    }
    case '{':
      return write_object_compact_sorted(out, scratch);
    default:
      break;
  }
  if (c != '-' && (c < '0' || c > '9')) return fail_here("expected value");
  ParsedNumber n;
  if (!parse_number(n)) return false;
  switch (n.kind) {
    case ParsedNumber::Kind::kUnsigned:
      append_u64(out, n.u);
      break;
    case ParsedNumber::Kind::kNegative:
      append_i64(out, n.i);
      break;
    case ParsedNumber::Kind::kFloat:
      append_double(out, n.f);
      break;
  }
  return true;
}

// An object's members are written as they are read, noting where each one's text lies; only an
// object whose keys were not already in order is rewritten afterwards.
bool TextDeserializer::write_object_compact_sorted(std::string& out, SortScratch& scratch) {
  if (!enter(pos_)) return false;
  ++pos_;
  SortScratch::Level& level = scratch.levels[depth_ - 1];
  level.members.clear();
  level.keys.clear();
  out.push_back('{');
  const std::size_t body = out.size();
  bool ordered = true;
  for (bool first = true;; first = false) {
    bool closed = false;
    if (!next_item('}', first, closed)) return false;
    if (closed) break;
    std::string_view key;
    if (!read_key(key)) return false;
    if (!first) out.push_back(',');
    SortScratch::Member m{level.keys.size(), key.size(), out.size(), 0};
    level.keys.append(key);  // `key` may point at the buffer the next string reuses
    append_string(out, key);
    out.push_back(':');
    if (!parse_colon() || !write_compact_sorted(out, scratch)) return false;
    m.end = out.size();
    if (!first && !(level.key(m) > level.key(level.members.back()))) ordered = false;
    level.members.push_back(m);
  }
  leave();
  if (!ordered && !scratch.put_in_order(out, body, level)) return false;
  out.push_back('}');
  return true;
}

}  // namespace quarn::json
