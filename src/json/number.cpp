/*
 * Converts numbers between their parsed form, the integer and floating types of fields, and the
 * texts of refusals. number_of brings a Value into the same ParsedNumber that the text reader
 * fills, after which the conversions are shared. The range-checked ones return false and fill the
 * message instead of the result.
 */
#include "json/number.h"

#include <charconv>
#include <limits>

#include "json/found.h"
#include "json/value.h"
#include "json/writer.h"

namespace quarn::json {

// Writes the kind and the one member that belongs to it; the other members keep what they held, so
// readers must look at the kind first.
bool number_of(const Value& v, ParsedNumber& n) {
  switch (v.kind()) {
    case Value::Kind::kUnsigned:
      n.kind = ParsedNumber::Kind::kUnsigned;
      n.u = v.as_unsigned();
      return true;
    case Value::Kind::kNegative:
      n.kind = ParsedNumber::Kind::kNegative;
      n.i = v.as_negative();
      return true;
    case Value::Kind::kFloat:
      n.kind = ParsedNumber::Kind::kFloat;
      n.f = v.as_float();
      return true;
    default:
      return false;
  }
}

std::string found_number(const ParsedNumber& n) {
  switch (n.kind) {
    case ParsedNumber::Kind::kUnsigned:
      return "integer `" + std::to_string(n.u) + "`";
    case ParsedNumber::Kind::kNegative:
      return "integer `" + std::to_string(n.i) + "`";
    case ParsedNumber::Kind::kFloat:
      break;
  }
  return "floating point `" + format_double(n.f) + "`";
}

bool number_to_unsigned(const ParsedNumber& n, std::uint64_t max, std::string_view type,
                        std::uint64_t& out, std::string& message) {
  // A float is refused even when it is whole: 1.0 is an invalid type, while 300 against a max of
  // 255 is an invalid value. `out` is left alone on refusal.
  if (n.kind == ParsedNumber::Kind::kUnsigned && n.u <= max) {
    out = n.u;
    return true;
  }
  message = n.kind == ParsedNumber::Kind::kFloat ? invalid_type(found_number(n), type)
                                                 : invalid_value(found_number(n), type);
  return false;
}

bool number_to_signed(const ParsedNumber& n, std::int64_t min, std::int64_t max,
                      std::string_view type, std::int64_t& out, std::string& message) {
  bool fits = false;
  if (n.kind == ParsedNumber::Kind::kUnsigned) {
    // The sign of max is tested before the cast, as a negative max would become a huge unsigned
    // bound and let everything through.
    fits = max >= 0 && n.u <= static_cast<std::uint64_t>(max);
    if (fits) out = static_cast<std::int64_t>(n.u);
  } else if (n.kind == ParsedNumber::Kind::kNegative) {
    fits = n.i >= min;
    if (fits) out = n.i;
  }
  if (fits) return true;
  message = n.kind == ParsedNumber::Kind::kFloat ? invalid_type(found_number(n), type)
                                                 : invalid_value(found_number(n), type);
  return false;
}

double number_to_double(const ParsedNumber& n) {
  switch (n.kind) {
    case ParsedNumber::Kind::kUnsigned:
      // Integers beyond 2^53 may lose their low digits here.
      return static_cast<double>(n.u);
    case ParsedNumber::Kind::kNegative:
      return static_cast<double>(n.i);
    case ParsedNumber::Kind::kFloat:
      break;
  }
  return n.f;
}

bool decimal_to_double(std::string_view s, double& out) {
  auto res = std::from_chars(s.data(), s.data() + s.size(), out);
  if (res.ec == std::errc()) return true;
  // Out of range: tell overflow from underflow by the decimal order of magnitude of the number.
  // The range error only happens hundreds of orders away from 1, so the sign of the order is
  // unambiguous.
  std::size_t i = 0;
  bool negative = s[i] == '-';
  if (negative) ++i;
  // The power of ten of the first nonzero digit: 123.4 gives 2 and 0.05 gives -2. The exponent is
  // added afterwards, so 0.05e-400 ends at -402 and becomes zero.
  long long order = 0;
  bool seen_nonzero = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    if (seen_nonzero) {
      ++order;
    } else if (s[i] != '0') {
      seen_nonzero = true;
    }
  }
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      if (!seen_nonzero) {
        --order;
        if (s[i] != '0') seen_nonzero = true;
      }
    }
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (s[i] == '+' || s[i] == '-') exp_negative = s[i++] == '-';
    long long exp = 0;
    for (; i < s.size(); ++i) {
      // Digits stop counting once the value reaches a billion, which keeps it below ten billion
      // and the sum far from overflow, however long the exponent is.
      if (exp < 1'000'000'000) exp = exp * 10 + (s[i] - '0');
    }
    order += exp_negative ? -exp : exp;
  }
  if (order >= 0) return false;
  // Underflow keeps the sign, so -1e-400 reads as -0.0.
  out = negative ? -0.0 : 0.0;
  return true;
}

}  // namespace quarn::json
