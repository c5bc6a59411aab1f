#pragma once
// The texts of refused values: "{found}" renders the value met, the templates wrap it.
#include <span>
#include <string>
#include <string_view>

namespace quarn::json {

class Value;

// string "..." with '"' and '\\' escaped, \n \r \t \0, other controls as \u{hex}.
std::string found_string(std::string_view s);
std::string found_bool(bool b);
std::string found_value(const Value& v);

std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string unknown_variant(std::string_view word, std::span<const std::string_view> words);

}  // namespace quarn::json
