/*
 * Holds the record logic that does not depend on where the input comes from: finding a key,
 * remembering which fields were met, and wording the record errors. Fields are known by their
 * index in the spec, so a FieldSet must be built with that spec's field count.
 */
#include "json/struct_fields.h"

namespace quarn::json {

FieldSet::FieldSet(std::size_t count) {
  // Up to 64 fields share one word, and an empty large_ is what selects it; a larger count must
  // fill large_, or the shifts would go out of range.
  if (count > 64) large_.assign(count, false);
}

bool FieldSet::test_and_set(std::size_t i) {
  if (large_.empty()) {
    std::uint64_t bit = std::uint64_t{1} << i;
    bool was = (small_[0] & bit) != 0;
    small_[0] |= bit;
    return was;
  }
  bool was = large_[i];
  large_[i] = true;
  return was;
}

bool FieldSet::test(std::size_t i) const {
  if (large_.empty()) return (small_[0] >> i) & 1;
  return large_[i];
}

std::size_t find_field(const StructSpec& spec, std::string_view key, std::size_t hint) {
  const std::size_t n = spec.fields.size();
  // The hint may equal n after the last field, hence the bound. A miss scans from the start.
  if (hint < n && spec.fields[hint].key == key) return hint;
  for (std::size_t i = 0; i < n; ++i) {
    if (spec.fields[i].key == key) return i;
  }
  return kNoField;
}

std::size_t first_missing(const StructSpec& spec, const FieldSet& seen) {
  for (std::size_t i = 0; i < spec.fields.size(); ++i) {
    if (spec.fields[i].presence == Presence::kRequired && !seen.test(i)) return i;
  }
  return kNoField;
}

std::string missing_field(std::string_view key) {
  std::string s = "missing field `";
  return s.append(key).append("`");
}

std::string duplicate_field(std::string_view key) {
  std::string s = "duplicate field `";
  return s.append(key).append("`");
}

std::string short_array(const StructSpec& spec, std::size_t index) {
  std::string s = "invalid length " + std::to_string(index) + ", expected struct ";
  s.append(spec.name).append(" with ").append(std::to_string(spec.fields.size()));
  return s.append(spec.fields.size() == 1 ? " element" : " elements");
}

std::string struct_expectation(const StructSpec& spec) {
  std::string s = "struct ";
  return s.append(spec.name);
}

}  // namespace quarn::json
