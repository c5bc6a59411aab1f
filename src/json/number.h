#pragma once
// A JSON number as read: a non-negative integer, a negative integer, or a float. Integers beyond
// the 64-bit ranges and "-0" are floats. Shared by the text and the value readers so that both
// convert and refuse numbers with the same texts.
#include <cstdint>
#include <string>
#include <string_view>

namespace quarn::json {

class Value;

struct ParsedNumber {
  enum class Kind : unsigned char { kUnsigned, kNegative, kFloat };
  Kind kind = Kind::kUnsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

// The number a Value holds; false when it holds no number.
bool number_of(const Value& v, ParsedNumber& n);
// "integer `{n}`" or "floating point `{x}`".
std::string found_number(const ParsedNumber& n);
// false with `message` set when the number is refused for an integer field of `type`.
bool number_to_unsigned(const ParsedNumber& n, std::uint64_t max, std::string_view type,
                        std::uint64_t& out, std::string& message);
bool number_to_signed(const ParsedNumber& n, std::int64_t min, std::int64_t max,
                      std::string_view type, std::int64_t& out, std::string& message);
double number_to_double(const ParsedNumber& n);
// The nearest double of a syntactically valid JSON number; magnitudes too small for a double
// become zero. false when the magnitude is beyond the range of a double.
bool decimal_to_double(std::string_view number, double& out);

}  // namespace quarn::json
