/*
 * Walks an index from front to back, each step relying on what the one before proved: the header,
 * then the fan-out table, whose last value gives the object count, then the room that count needs,
 * and last each offset. The first failed test ends the walk with a fresh result, so offsets
 * gathered by then are dropped.
 */
#include "analyzer/collect/pack_index.h"

namespace quarn::analyzer {
namespace {

constexpr uint64_t kOidSize = 20;
constexpr uint64_t kHeader = 8;
constexpr uint64_t kFanout = 256 * 4;
// A pack's own header: "PACK", its version and its object count.
constexpr uint64_t kPackHeader = 12;

uint32_t be32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

PackIndexCheck damaged(std::string reason) {
  PackIndexCheck out;
  out.verdict = PackIndexCheck::Verdict::damaged;
  out.reason = std::move(reason);
  return out;
}

}  // namespace

PackIndexCheck check_pack_index(const unsigned char* data, uint64_t size, uint64_t pack_size) {
  if (size < kHeader) return damaged("it is cut short");
  if (be32(data) != 0xff744f63) {
    // An index of the first version has no header: its fan-out table starts the file.
    PackIndexCheck other;
    other.verdict = PackIndexCheck::Verdict::other_format;
    return other;
  }
  if (be32(data + 4) != 2) return damaged("its version is unknown");
  if (size < kHeader + kFanout + 2 * kOidSize) return damaged("it is cut short");
  const unsigned char* fanout = data + kHeader;
  uint32_t last = 0;
  for (unsigned i = 0; i < 256; ++i) {
    const uint32_t n = be32(fanout + 4 * i);
    if (n < last) return damaged("its fan-out table is out of order");
    last = n;
  }
  // The table is cumulative, so its last slot counts all objects. It is widened to 64 bits in the
  // sums below, which a large count would otherwise wrap.
  const uint32_t count = last;
  // Names, checksums and offsets of every object, then the trailing checksums.
  const uint64_t fixed = kHeader + kFanout + uint64_t{count} * (kOidSize + 8) + 2 * kOidSize;
  // Three objects need 1072 + 3 * 28 = 1156 bytes. Passing this also bounds the `reserve` below by
  // the file's real size.
  if (size < fixed) return damaged("it lists more objects than it holds");
  if (pack_size < kPackHeader + kOidSize) return damaged("its pack is cut short");
  const uint64_t data_end = pack_size - kOidSize;  // the pack's trailing checksum is no entry
  const unsigned char* offsets = data + kHeader + kFanout + uint64_t{count} * (kOidSize + 4);
  const unsigned char* large = offsets + uint64_t{count} * 4;
  // `fixed` already includes the trailing checksums, so what remains is the table of 8-byte
  // offsets.
  const uint64_t large_count = (size - fixed) / 8;
  PackIndexCheck out;
  out.offsets.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t off = be32(offsets + uint64_t{i} * 4);
    // A set top bit makes the other 31 bits a position in the large table: 0x80000002 reads the
    // eight bytes at `large + 16`.
    if (off & 0x80000000u) {
      const uint64_t at = off & 0x7fffffffu;
      if (at >= large_count) return damaged("it points past its table of large offsets");
      const unsigned char* p = large + at * 8;
      off = (uint64_t{be32(p)} << 32) | be32(p + 4);
    }
    // In a pack of 100 bytes, offsets 12 to 79 pass.
    if (off < kPackHeader || off >= data_end) return damaged("it gives an offset outside its pack");
    out.offsets.push_back(off);
  }
  out.verdict = PackIndexCheck::Verdict::usable;
  out.count = count;
  return out;
}

}  // namespace quarn::analyzer
