#pragma once
// JSON texts made up from a seed, spelt in the many ways the same value can be spelt: keys in
// any order and repeated, white space here and there, every escape, numbers in every layout,
// multi-byte text; and the same texts spoilt at one place. For tests that hold a fast reader or
// writer against the plain parse-and-write road.
#include <cstdint>
#include <random>
#include <string>

namespace quarn::json::test {

class RandomJson {
 public:
  explicit RandomJson(std::uint64_t seed) : rng_(seed) {}

  // One value nested up to `max_depth` levels.
  std::string text(int max_depth = 5);
  // One number, spelt in any JSON layout (some beyond the range of a double).
  std::string number();
  // `text` with one byte replaced, one byte inserted or the end cut off.
  std::string spoil(std::string text);

  int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }

 private:
  void value(std::string& out, int depth);
  void string(std::string& out, bool key);
  void space(std::string& out);

  std::mt19937_64 rng_;
  bool tidy_ = false;  // this text without white space, its keys sorted
};

}  // namespace quarn::json::test
