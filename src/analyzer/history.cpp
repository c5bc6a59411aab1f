/*
 * Gives each distinct path one index, found through a map whose values are positions in the table.
 */
#include "analyzer/history.h"

namespace quarn::analyzer {

PathIndex intern_path(std::vector<std::string>& paths,
                      std::unordered_map<std::string, PathIndex>& path_index,
                      std::string_view path) {
  std::string key(path);
  auto [it, inserted] = path_index.try_emplace(std::move(key), paths.size());
  // Copied from the map's key, since `key` has been moved from once the insertion succeeds.
  if (inserted) paths.push_back(it->first);
  return it->second;
}

}  // namespace quarn::analyzer
