/*
 * Draws a random base from 256 up to kModulus - 1.
 */
#include "analyzer/polynomial_hash.h"

#include <random>

namespace quarn::analyzer {

PolynomialHash::PolynomialHash() {
  std::random_device random;
  base_ = ((uint64_t{random()} << 32) | random()) % (kModulus - 256) + 256;
}

}  // namespace quarn::analyzer
