#pragma once
// The entry at one path in many trees at once. Consecutive trees of a history are stored as
// deltas of each other, in chains that the order of the commits crosses again and again; so
// the trees a pack holds are rebuilt along their chains, each link inflated once, and only the
// entry asked for is kept of each.
#include <git2.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "analyzer/collect/objects.h"

namespace quarn::analyzer {

// A tree's entry of one name, as far as a diff limited to the path can see it.
struct PathEntry {
  bool present = false;
  git_oid id{};
  uint32_t mode = 0;

  bool operator==(const PathEntry& o) const {
    return present == o.present && (!present || (mode == o.mode && git_oid_equal(&id, &o.id)));
  }
};

// The entry named `name` in each of `trees` (out[i] for trees[i]), the chains of a pack
// rebuilt on up to `threads` threads (the calling one among them). Trees not rebuilt from a
// pack are read whole through `reader`, on the calling thread. False when a tree cannot be
// read or is malformed: the caller then leaves the whole question to the library, whose
// error stands.
bool entries_named(ObjectStore& store, ObjectReader& reader, const std::vector<git_oid>& trees,
                   std::string_view name, unsigned threads, std::vector<PathEntry>& out);

// The entry at `path` ('/'-separated) below each of `roots`, folders followed down; an entry
// above the last part that is not a folder means no entry.
bool entries_at_path(ObjectStore& store, ObjectReader& reader, const std::vector<git_oid>& roots,
                     std::string_view path, unsigned threads, std::vector<PathEntry>& out);

}  // namespace quarn::analyzer
