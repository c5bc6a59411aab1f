/*
 * Builds the whole index in memory as one string: the entries are sorted by id once, and the id,
 * CRC and offset tables then all follow that order, so row i of each describes the same object.
 */
#include "pack_index_file.h"

#include <algorithm>
#include <cstring>

namespace quarn::fuzz {
namespace {

void put32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

}  // namespace

std::string pack_index_file(std::vector<std::pair<git_oid, uint64_t>> entries) {
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return std::memcmp(a.first.id, b.first.id, GIT_OID_RAWSZ) < 0;
  });
  std::string out;
  put32(out, 0xff744f63);
  put32(out, 2);
  uint32_t count = 0;
  // The count is cumulative and never reset: ids with first bytes 1, 1 and 3 give 0, 2, 2, 3, then
  // 3 up to slot 255.
  for (unsigned first = 0; first < 256; ++first) {
    while (count < entries.size() && entries[count].first.id[0] <= first) ++count;
    put32(out, count);
  }
  for (const auto& [id, offset] : entries) {
    out.append(reinterpret_cast<const char*>(id.id), GIT_OID_RAWSZ);
  }
  for (std::size_t i = 0; i < entries.size(); ++i) put32(out, 0);  // CRC-32s
  std::vector<uint64_t> large;
  for (const auto& [id, offset] : entries) {
    // The top bit marks an index into the 64-bit table, so only offsets below 2^31 fit here; the
    // first larger one is written as 0x80000000, the second as 0x80000001.
    if (offset < 0x80000000u) {
      put32(out, static_cast<uint32_t>(offset));
    } else {
      put32(out, 0x80000000u | static_cast<uint32_t>(large.size()));
      large.push_back(offset);
    }
  }
  for (uint64_t offset : large) {
    put32(out, static_cast<uint32_t>(offset >> 32));
    put32(out, static_cast<uint32_t>(offset));
  }
  out.append(2 * GIT_OID_RAWSZ, '\0');  // the pack's and the index's checksums
  return out;
}

}  // namespace quarn::fuzz
