#pragma once
// A polynomial hash modulo 2^61 - 1 with a random base, for texts from a repository: their
// maker cannot make them collide without knowing the base (two different texts of n pieces
// collide with a chance of at most n in 2^61).
#include <cstdint>

namespace quarn::analyzer {

class PolynomialHash {
 public:
  static constexpr uint64_t kModulus = (uint64_t{1} << 61) - 1;

  PolynomialHash();  // draws the base

  // The hash of the pieces `h` stands for, then `piece` (below kModulus).
  uint64_t step(uint64_t h, uint64_t piece) const {
    __extension__ using Wide = unsigned __int128;  // GCC's and clang's, for one product
    const Wide product = static_cast<Wide>(h) * base_;
    uint64_t next =
        static_cast<uint64_t>(product & kModulus) + static_cast<uint64_t>(product >> 61);
    next = next >= kModulus ? next - kModulus : next;
    next += piece;
    return next >= kModulus ? next - kModulus : next;
  }

 private:
  uint64_t base_;
};

}  // namespace quarn::analyzer
