#pragma once
// Git's pack deltas: copy and insert instructions against a base object.
#include <string_view>

#include "analyzer/collect/object_cache.h"

namespace quarn::analyzer {

enum class DeltaApplied { whole, malformed, no_memory };

// Rebuilds the object that `delta` describes against `base` into `out`. Malformed when the delta
// is, or does not fit the base (its sizes, copies and inserts are all checked).
DeltaApplied apply_delta(std::string_view base, std::string_view delta, ObjectBytes& out);

}  // namespace quarn::analyzer
