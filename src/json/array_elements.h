#pragma once
// Finding the elements of a JSON array without reading them, so that one damaged element (broken
// syntax, bytes that are not UTF-8) does not hide the others from a reader that takes them one by
// one.
#include <optional>
#include <string_view>
#include <vector>

namespace quarn::json {

// The texts of the top-level array's elements, whitespace trimmed, found by brackets, commas and
// string quotes alone. None when the text does not begin with "[". A text that ends inside the
// array gives its unfinished last element as it stands; what follows the closing "]" is ignored.
std::optional<std::vector<std::string_view>> array_element_texts(std::string_view text);

}  // namespace quarn::json
