#pragma once
// Git's pack deltas: copy and insert instructions against a base object.
#include <string>

namespace quarn::analyzer {

// Rebuilds the object that `delta` describes against `base` into `out`. False when the delta is
// malformed or does not fit the base: its sizes, copies and inserts are all checked.
bool apply_delta(const std::string& base, const std::string& delta, std::string& out);

}  // namespace quarn::analyzer
