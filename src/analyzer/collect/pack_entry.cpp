/*
 * Decodes an entry's variable-length header with one cursor, `p`, tested against `got` before each
 * further read. The size it yields is only a claim, which the other two functions weigh against
 * the compressed length and the memory to be had.
 */
#include "analyzer/collect/pack_entry.h"

#include <limits>
#include <new>
#include <stdexcept>

namespace quarn::analyzer {
namespace {

constexpr std::size_t kIdSize = 20;
// Deflate's best case: a match of 258 bytes in two bits.
constexpr uint64_t kMostPerByte = 1032;

}  // namespace

bool decode_pack_entry_header(const unsigned char* bytes, std::size_t got, uint64_t offset,
                              PackEntryHeader& out) {
  std::size_t p = 0;
  if (got == 0) return false;
  unsigned char c = bytes[p++];
  const int kind = (c >> 4) & 7;
  uint64_t size = c & 15;
  // The low four bits come first, then seven per byte: 0x95 0x0a is kind 1 and size 5 + (10 << 4)
  // = 165.
  for (int shift = 4; c & 0x80; shift += 7) {
    if (p >= got || shift > 60) return false;
    c = bytes[p++];
    size |= uint64_t{c & 0x7fu} << shift;
  }
  out = PackEntryHeader{};
  out.size = size;
  switch (kind) {
    case 1:
    case 2:
    case 3:
    case 4:
      out.kind = static_cast<PackKind>(kind);
      break;
    case 6: {
      if (p >= got) return false;
      c = bytes[p++];
      uint64_t back = c & 127;
      while (c & 128) {
        // With `back` below 2^56, `back + 1` shifted by seven still fits 64 bits.
        if (p >= got || back >= (uint64_t{1} << 56)) return false;
        c = bytes[p++];
        // The added one keeps longer encodings from repeating shorter ones: 0x80 0x00 gives 128,
        // not 0.
        back = ((back + 1) << 7) | (c & 127);
      }
      // Zero would make the entry its own base, and more than `offset` would wrap the subtraction
      // below.
      if (back == 0 || back > offset) return false;
      out.kind = PackKind::offset_delta;
      out.base_offset = offset - back;
      break;
    }
    case 7:
      if (p + kIdSize > got) return false;
      out.kind = PackKind::id_delta;
      out.base_id = bytes + p;
      p += kIdSize;
      break;
    default:
      return false;
  }
  out.data_offset = offset + p;
  return true;
}

bool inflated_size_fits(uint64_t size, uint64_t compressed) {
  uint64_t most = 0;
  // A product past 64 bits is above any `size`, so the size fits.
  if (__builtin_mul_overflow(compressed, kMostPerByte, &most)) return true;
  return size <= most;
}

bool resize_for(std::string& out, uint64_t size) {
  if (size > out.max_size() || size > std::numeric_limits<std::size_t>::max()) return false;
  try {
    out.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

}  // namespace quarn::analyzer
