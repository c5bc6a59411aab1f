/*
 * Files each path under the running hash that the header's lookup also computes, so equal text
 * meets under equal keys.
 */
#include "analyzer/collect/folder_prefixes.h"

#include <algorithm>

namespace quarn::analyzer {

FolderPrefixes::FolderPrefixes(const std::vector<std::string_view>& paths) {
  paths_.reserve(paths.size());
  for (const std::string_view path : paths) {
    uint64_t h = 0;
    for (const char c : path) h = step(h, c);
    paths_.emplace(h, path);
  }
}

uint64_t FolderPrefixes::step(uint64_t h, char c) const {
  // Bytes go in as 1 to 256, so a zero byte is not passed as 0.
  return hash_.step(h, uint64_t{static_cast<unsigned char>(c)} + 1);
}

std::size_t folder_depth(std::string_view path) {
  return static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
}

}  // namespace quarn::analyzer
