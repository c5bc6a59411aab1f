#pragma once
// The result of one history walk: which paths changed in which commits, condensed so that
// commits carry path indices rather than texts.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarn::analyzer {

// 0-based position of a path in the path table, handed out in order of first sighting.
using PathIndex = uint64_t;

struct CommitRecord {
  std::string author;            // author key
  std::vector<PathIndex> paths;  // ascending, unique; always empty for a merge
  int64_t time = 0;              // committer time, Unix seconds
  bool is_bugfix = false;
  bool is_merge = false;
};

struct History {
  std::vector<std::string> paths;                         // the path table
  std::unordered_map<std::string, PathIndex> path_index;  // in step with `paths`
  std::vector<CommitRecord> commits;                      // walk order
  std::string head_branch;
  std::unordered_map<PathIndex, uint32_t> conflicts;  // absent means 0
  int64_t first_commit = 0;
  int64_t last_commit = 0;
  uint32_t merge_commits = 0;
  uint32_t conflicted_merges = 0;
};

// Index of `path`, appending it to the table when it is new.
PathIndex intern_path(std::vector<std::string>& paths,
                      std::unordered_map<std::string, PathIndex>& path_index,
                      std::string_view path);

}  // namespace quarn::analyzer
