#include "analyzer/collect/delta.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace quarn::analyzer {
namespace {

// A delta's header numbers: little-endian groups of seven bits.
bool delta_size(const unsigned char*& p, const unsigned char* end, uint64_t& out) {
  out = 0;
  for (int shift = 0; p < end && shift < 64; shift += 7) {
    const unsigned char c = *p++;
    out |= uint64_t{c & 0x7fu} << shift;
    if (!(c & 0x80)) return true;
  }
  return false;
}

}  // namespace

DeltaApplied apply_delta(std::string_view base, std::string_view delta, ObjectBytes& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(delta.data());
  const auto* end = p + delta.size();
  uint64_t src = 0;
  uint64_t dst = 0;
  if (!delta_size(p, end, src) || !delta_size(p, end, dst) || src != base.size())
    return DeltaApplied::malformed;
  // Every instruction takes at least a byte and adds at most the whole base or the bytes it
  // carries: a larger size is a corrupt header, and allocating it could end the program.
  uint64_t most = 0;
  const uint64_t per_byte = std::max<uint64_t>(base.size(), 1);
  if (!__builtin_mul_overflow(static_cast<uint64_t>(end - p), per_byte, &most) && dst > most) {
    return DeltaApplied::malformed;
  }
  if (!out.allocate(dst)) return DeltaApplied::no_memory;
  size_t at = 0;
  while (p < end) {
    const unsigned char op = *p++;
    if (op & 0x80) {
      uint64_t off = 0;
      uint64_t len = 0;
      for (int i = 0; i < 4; ++i) {
        if (op & (1u << i)) {
          if (p >= end) return DeltaApplied::malformed;
          off |= uint64_t{*p++} << (8 * i);
        }
      }
      for (int i = 0; i < 3; ++i) {
        if (op & (0x10u << i)) {
          if (p >= end) return DeltaApplied::malformed;
          len |= uint64_t{*p++} << (8 * i);
        }
      }
      if (len == 0) len = 0x10000;
      if (off + len > base.size() || at + len > dst) return DeltaApplied::malformed;
      std::memcpy(out.data() + at, base.data() + off, len);
      at += len;
    } else if (op) {
      if (p + op > end || at + op > dst) return DeltaApplied::malformed;
      std::memcpy(out.data() + at, p, op);
      p += op;
      at += op;
    } else {
      return DeltaApplied::malformed;
    }
  }
  return at == dst ? DeltaApplied::whole : DeltaApplied::malformed;
}

}  // namespace quarn::analyzer
