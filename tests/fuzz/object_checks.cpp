#include "object_checks.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_target.h"

namespace quarn::fuzz {

void read_every_way(analyzer::ObjectReader& reader, const git_oid& id) {
  struct Start {
    git_object_t type;
    std::size_t want;
    uint64_t size;
    analyzer::ObjectData bytes;
  };
  // The starts first: once read whole, an object is kept in the store's cache and its start is
  // taken from there.
  std::vector<Start> starts;
  for (git_object_t type : {GIT_OBJECT_COMMIT, GIT_OBJECT_TREE, GIT_OBJECT_BLOB}) {
    for (std::size_t want : {std::size_t{0}, std::size_t{7}, std::size_t{4096}, SIZE_MAX}) {
      Start start{type, want, 0, nullptr};
      if (!reader.read_start_own(id, type, want, start.size, start.bytes)) continue;
      QUARN_FUZZ_EXPECT(start.bytes != nullptr);
      QUARN_FUZZ_EXPECT(start.bytes->size() <= start.size);
      QUARN_FUZZ_EXPECT(start.bytes->size() >= std::min<uint64_t>(want, start.size));
      starts.push_back(std::move(start));
    }
  }
  git_object_t type = GIT_OBJECT_INVALID;
  analyzer::ObjectData whole;
  if (!reader.read_own(id, type, whole)) {
    // A start that went to the end of the object read it whole.
    for (const Start& start : starts) QUARN_FUZZ_EXPECT(start.want != SIZE_MAX);
    return;
  }
  QUARN_FUZZ_EXPECT(whole != nullptr);
  // Both ways read the same stored object.
  for (const Start& start : starts) {
    QUARN_FUZZ_EXPECT(start.type == type);
    QUARN_FUZZ_EXPECT(start.size == whole->size());
    const std::string_view bytes = *start.bytes;
    QUARN_FUZZ_EXPECT(bytes == std::string_view(*whole).substr(0, bytes.size()));
  }
}

}  // namespace quarn::fuzz
