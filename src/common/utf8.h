#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view s);

// Decodes one scalar value at `pos` of valid UTF-8 and advances `pos`.
char32_t decode_utf8(std::string_view s, std::size_t& pos);
void append_utf8(std::string& out, char32_t c);

// Number of scalar values of valid UTF-8 text.
std::size_t count_scalars(std::string_view s);

// The length of the valid UTF-8 sequence that starts at `pos`, or 0 when the bytes there are none;
// then `invalid_length` is the number of bytes that one U+FFFD stands for (at least 1).
std::size_t utf8_sequence_at(std::string_view s, std::size_t pos, std::size_t& invalid_length);

// Invalid sequences replaced by U+FFFD, as a lossy reader of bytes would show them.
std::string utf8_lossy(std::string_view bytes);

}  // namespace quarn
