// A pack index as the engine's object store opens and searches it: the input is the index's
// length (big-endian), the index, then the pack it indexes. Every id the index lists is looked
// up and read, and so are ids just beside them, after the index's own check. When the first byte of
// the index is odd, the index is written filling whole pages, the last of them right before an
// inaccessible one, so that a read past its end ends the process.
#include "analyzer/collect/pack_index.h"

#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "fuzz_target.h"
#include "object_checks.h"
#include "scratch_repository.h"

namespace quarn::fuzz::pack_index {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kNamesAt = 8 + 256 * 4;
constexpr unsigned kMostLooks = 64;

QUARN_FUZZ_TARGET(pack_index) {
  FuzzInput input(data, size);
  std::string index(input.bytes(input.u32()));
  const bool page_end = !index.empty() && (index[0] & 1);
  if (page_end) index.resize((index.size() + kPage - 1) / kPage * kPage, '\0');
  ScratchRepository& scratch = ScratchRepository::get();
  scratch.clear();
  scratch.write("pack/pack-fuzz.idx", index);
  const std::string_view pack = input.take_rest();
  scratch.write("pack/pack-fuzz.pack", pack);
  if (page_end) scratch.guard_next_mapping();
  auto store = scratch.open_store();
  analyzer::ObjectReader reader(store, scratch.repo());

  // The ids the index lists, as far as its bytes go, and each with its last byte one higher.
  std::vector<git_oid> ids;
  for (std::size_t at = kNamesAt; at + GIT_OID_RAWSZ <= index.size() && ids.size() < kMostLooks;
       at += GIT_OID_RAWSZ) {
    git_oid id;
    std::memcpy(id.id, index.data() + at, GIT_OID_RAWSZ);
    ids.push_back(id);
    ++id.id[GIT_OID_RAWSZ - 1];
    ids.push_back(id);
  }
  for (unsigned first = 0; first < 256; first += 51) ids.push_back(numbered_id(first));
  // The whole index's check: a usable one lists an offset inside the pack for every object; the
  // store looks nothing up in one that is not.
  const analyzer::PackIndexCheck check = analyzer::check_pack_index(
      reinterpret_cast<const unsigned char*>(index.data()), index.size(), pack.size());
  const bool usable = check.verdict == analyzer::PackIndexCheck::Verdict::usable;
  if (usable) {
    QUARN_FUZZ_EXPECT(check.offsets.size() == check.count);
    for (const uint64_t offset : check.offsets) {
      QUARN_FUZZ_EXPECT(offset >= 12 && offset + GIT_OID_RAWSZ < pack.size());
    }
  } else if (check.verdict == analyzer::PackIndexCheck::Verdict::damaged) {
    QUARN_FUZZ_EXPECT(!check.reason.empty());
  }
  for (const git_oid& id : ids) {
    analyzer::ObjectStore::Location at;
    if (!usable) QUARN_FUZZ_EXPECT(!store->find(id.id, at));
    if (store->find(id.id, at)) {
      QUARN_FUZZ_EXPECT(at.pack != nullptr);
      QUARN_FUZZ_EXPECT(at.offset >= 12 && at.offset + GIT_OID_RAWSZ < at.pack->size);
    }
    read_every_way(reader, id);
  }
  return 0;
}

}  // namespace quarn::fuzz::pack_index
