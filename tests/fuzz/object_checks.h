#pragma once
// What the engine's object reader must agree with itself on: an object read whole and the same
// object's start (read_start's own answer) are the same bytes.
#include <git2.h>

#include "analyzer/collect/objects.h"

namespace quarn::fuzz {

// Reads `id` whole, then its start at several lengths, and checks that every answer read both
// ways is the same object.
void read_every_way(analyzer::ObjectReader& reader, const git_oid& id);

}  // namespace quarn::fuzz
