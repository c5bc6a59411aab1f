#pragma once
// What the text and the value readers share about a record's field table: key lookup, the set of
// fields seen, the missing-field check and the record-level error texts.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/deserializer.h"

namespace quarn::json {

inline constexpr std::size_t kNoField = static_cast<std::size_t>(-1);

class FieldSet {
 public:
  explicit FieldSet(std::size_t count);
  // Marks field `i`; true when it was already marked.
  bool test_and_set(std::size_t i);
  bool test(std::size_t i) const;

 private:
  std::array<std::uint64_t, 1> small_{};
  std::vector<bool> large_;
};

// Index of the field with this key, or kNoField. `hint` is where to look first: records are
// usually written in declaration order, so that is the field after the last one found.
std::size_t find_field(const StructSpec& spec, std::string_view key, std::size_t hint);
// The first required field (not kDefaulted, not kObjectOnly) not in `seen`, or kNoField.
std::size_t first_missing(const StructSpec& spec, const FieldSet& seen);

std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
// "invalid length {i}, expected struct {Name} with {N} elements"
std::string short_array(const StructSpec& spec, std::size_t index);
std::string struct_expectation(const StructSpec& spec);  // "struct {Name}"

}  // namespace quarn::json
