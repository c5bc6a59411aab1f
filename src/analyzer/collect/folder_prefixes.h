#pragma once
// Which folder prefixes of a path are among a set of paths ("a" and "a/b" for "a/b/c"), in time
// linear in the path. Looking each prefix up by comparing it with paths costs the square of the
// path's depth (20,000 folders: 20,000 prefixes of up to 40,000 bytes each); here each prefix is
// found by a hash computed as the path is read. The hash is a polynomial modulo 2^61 - 1 with a
// random base, so that paths from a repository cannot be made to collide.
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analyzer/polynomial_hash.h"

namespace quarn::analyzer {

class FolderPrefixes {
 public:
  // `paths` are kept as views: they must outlive this.
  explicit FolderPrefixes(const std::vector<std::string_view>& paths);

  // Calls `found(prefix)` for each folder prefix of `path` (the text before one of its '/') that
  // is one of the paths, shortest first.
  template <class Found>
  void for_each_in(std::string_view path, Found found) const {
    uint64_t h = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
      if (path[i] == '/') {
        const std::string_view prefix = path.substr(0, i);
        const auto [first, last] = paths_.equal_range(h);
        for (auto it = first; it != last; ++it) {
          if (it->second == prefix) {
            found(prefix);
            break;
          }
        }
      }
      h = step(h, path[i]);
    }
  }

 private:
  uint64_t step(uint64_t h, char c) const;
  PolynomialHash hash_;
  std::unordered_multimap<uint64_t, std::string_view> paths_;
};

// The number of '/' in `path`: how deep it lies.
std::size_t folder_depth(std::string_view path);

}  // namespace quarn::analyzer
