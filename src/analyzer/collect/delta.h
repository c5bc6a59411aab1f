#pragma once
// Git's pack deltas: copy and insert instructions against a base object.
#include <string_view>

#include "analyzer/collect/object_cache.h"

namespace quarn::analyzer {

// Rebuilds the object that `delta` describes against `base` into `out`. False when the delta is
// malformed or does not fit the base (its sizes, copies and inserts are all checked), or when
// memory for the object cannot be had.
bool apply_delta(std::string_view base, std::string_view delta, ObjectBytes& out);

}  // namespace quarn::analyzer
