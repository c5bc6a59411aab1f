#pragma once
// Full Unicode case mapping and character properties (ICU), with an ASCII fast path.
#include <string>
#include <string_view>

namespace quarn {

// Full lower-/upper-case mapping of valid UTF-8 text (one character may map to several).
std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);

bool is_white_space(char32_t c);  // Unicode White_Space
bool is_alphabetic(char32_t c);   // Unicode Alphabetic
bool is_numeric(char32_t c);      // Unicode numeric (general category Nd, Nl, No)
bool is_alphanumeric(char32_t c);
bool is_uppercase(char32_t c);  // Unicode Uppercase
bool is_lowercase(char32_t c);  // Unicode Lowercase
// Characters that draw nothing of their own or move other text: controls (line breaks and tabs
// among them), format characters (bidirectional controls, zero-width marks), line and paragraph
// separators, and every Default_Ignorable_Code_Point (fillers, variation selectors, tags).
bool is_invisible_or_control(char32_t c);

// Trims leading and trailing White_Space characters. Any bytes may be given: those that are not
// UTF-8 are no white space, and stay.
std::string_view trim_white_space(std::string_view s);
// Empty, or White_Space characters only. Text that is not valid UTF-8 is never blank unless empty.
bool is_blank(std::string_view s);
// Trims leading White_Space characters only; cheap on ASCII, for per-line use. Any bytes, as
// trim_white_space.
std::string_view trim_leading_white_space(std::string_view s);

}  // namespace quarn
