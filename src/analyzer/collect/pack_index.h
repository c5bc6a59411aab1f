#pragma once
// A pack's index (version 2), checked whole before a lookup trusts any of it: the fan-out table
// bounds every search, so a single value out of order or past the end would send one far
// outside the file. Everything here comes from a file the engine does not control.
#include <cstdint>
#include <string>
#include <vector>

namespace quarn::analyzer {

struct PackIndexCheck {
  enum class Verdict {
    usable,
    other_format,  // not version 2 (an index of the first version): the library reads those
    damaged,
  };
  Verdict verdict = Verdict::damaged;
  // Why a damaged index cannot be used, as a sentence's end ("its fan-out table is out of
  // order").
  std::string reason;
  uint32_t count = 0;  // the objects it lists, when usable
  // Every entry's offset in the pack, in the index's order, when usable.
  std::vector<uint64_t> offsets;
};

// The index in `data` (`size` bytes) of a pack of `pack_size` bytes, its trailing checksum
// included: usable only when its header, fan-out table, names and offsets all lie within the
// file, the fan-out never falls, and every offset points at an entry of the pack.
PackIndexCheck check_pack_index(const unsigned char* data, uint64_t size, uint64_t pack_size);

}  // namespace quarn::analyzer
