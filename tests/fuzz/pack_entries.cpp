// Pack entries and the delta chains between them, read by the engine's object reader: the input
// names where its entries start (a count, then that many big-endian offsets) and is followed by
// the pack file itself; entry n gets the id numbered n + 1, so that a delta's base id can name
// another entry. An index for it is written as git writes one.
#include <utility>
#include <vector>

#include "fuzz_input.h"
#include "fuzz_target.h"
#include "object_checks.h"
#include "pack_index_file.h"
#include "scratch_repository.h"

namespace quarn::fuzz::pack_entries {

QUARN_FUZZ_TARGET(pack_entries) {
  FuzzInput input(data, size);
  const unsigned count = input.u8();
  std::vector<std::pair<git_oid, uint64_t>> entries;
  for (unsigned n = 0; n < count; ++n) entries.emplace_back(numbered_id(n + 1), input.u32());
  ScratchRepository& scratch = ScratchRepository::get();
  scratch.clear();
  scratch.write("pack/pack-fuzz.pack", input.take_rest());
  scratch.write("pack/pack-fuzz.idx", pack_index_file(entries));
  auto store = scratch.open_store();
  analyzer::ObjectReader reader(store, scratch.repo());
  for (const auto& entry : entries) read_every_way(reader, entry.first);
  return 0;
}

}  // namespace quarn::fuzz::pack_entries
