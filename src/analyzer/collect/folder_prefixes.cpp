#include "analyzer/collect/folder_prefixes.h"

#include <algorithm>
#include <random>

namespace quarn::analyzer {
namespace {

constexpr uint64_t kModulus = (uint64_t{1} << 61) - 1;
__extension__ using Wide = unsigned __int128;  // GCC's and clang's, for one product

uint64_t multiply(uint64_t a, uint64_t b) {
  const Wide product = static_cast<Wide>(a) * b;
  const uint64_t folded =
      static_cast<uint64_t>(product & kModulus) + static_cast<uint64_t>(product >> 61);
  return folded >= kModulus ? folded - kModulus : folded;
}

}  // namespace

FolderPrefixes::FolderPrefixes(const std::vector<std::string_view>& paths) {
  std::random_device random;
  base_ = ((uint64_t{random()} << 32) | random()) % (kModulus - 256) + 256;
  paths_.reserve(paths.size());
  for (const std::string_view path : paths) {
    uint64_t h = 0;
    for (const char c : path) h = step(h, c);
    paths_.emplace(h, path);
  }
}

uint64_t FolderPrefixes::step(uint64_t h, char c) const {
  const uint64_t next = multiply(h, base_) + static_cast<unsigned char>(c) + 1;
  return next >= kModulus ? next - kModulus : next;
}

std::size_t folder_depth(std::string_view path) {
  return static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
}

}  // namespace quarn::analyzer
