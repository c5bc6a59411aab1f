#pragma once
// The standard types a record's member may wrap, which the JSON forms look through: an optional
// (none is null) and a vector (a list).
#include <optional>
#include <type_traits>
#include <vector>

namespace quarn::json {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

}  // namespace quarn::json
