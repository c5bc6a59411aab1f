#pragma once
// An object stored as a chain of pack deltas, rebuilt without the objects between: the deltas'
// instructions are read in the order they come, piece by piece, and carry the bytes asked for
// down the chain to where they lie, a delta's own inserted bytes or the chain's base, which is
// then inflated once from its start. The object's first bytes cost what the instructions before
// them cost; the whole object costs its own size, its instructions' reach and no copy of the
// objects between.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "analyzer/collect/objects.h"

namespace quarn::analyzer {

// One delta of the chain: where its compressed data starts and where its entry ends.
struct DeltaLink {
  uint64_t data_offset = 0;
  uint64_t end = 0;
};

// What the chain is built on: an object in memory, or the stored entry of one.
struct DeltaBase {
  ObjectData whole;  // when held in memory; the entry below is then not read
  uint64_t data_offset = 0;
  uint64_t end = 0;
  uint64_t size = 0;  // the inflated size of the stored entry
};

// The size of the object a delta builds, from the first `n` compressed bytes of the delta's
// entry; false when they do not hold it.
bool delta_target_size(const unsigned char* compressed, std::size_t n, uint64_t& size);

// The first `want` bytes (all of them, when the object is smaller) of the object that `links`
// (the object's own delta first) build on `base`, into `out`; `size` is the whole object's size.
// False when a delta or the base is malformed or does not fit, when memory cannot be had, or when
// the instructions would take more memory than the object (the caller then rebuilds it whole).
// The whole object is made only from streams read to their ends (a damaged one fails it); a
// start only from as much of each as it needs.
bool rebuild_from_deltas(const ObjectStore::Pack& pack, const std::vector<DeltaLink>& links,
                         const DeltaBase& base, uint64_t want, ObjectBytes& out, uint64_t& size);

}  // namespace quarn::analyzer
