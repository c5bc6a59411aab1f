#pragma once
// How the signed-in pages write numbers. Decimals are rounded to the nearest, an exact tie to
// the even digit, and a negative value (negative zero too) keeps its minus; "rounded" values
// are whole numbers with halves away from zero.
#include <cstdint>
#include <string>

namespace quarn::pages {

// `value` with exactly `decimals` digits after the point ("-0.00", "289.03", "7").
std::string fixed(double value, int decimals);

// The nearest whole number, halves away from zero; NaN gives 0 and values beyond the range
// stop at its ends.
int64_t rounded(double value);

// rounded(value) kept within 0 to 4294967295 (a percentage shown as a count).
uint32_t rounded_count(double value);

}  // namespace quarn::pages
