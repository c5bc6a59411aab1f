#pragma once
// A history made like the benchmark's, written by the benchmark's own generator.
#include <cstdlib>
#include <string>

namespace quarn::analyzer::test {

inline bool have_python() { return std::system("python3 --version >/dev/null 2>&1") == 0; }

// Creates the repository `dir`; false when the generator fails.
inline bool make_synthetic_history(const std::string& dir, int commits, int merges, int files,
                                   int seed) {
  const std::string cmd =
      std::string("python3 ") + QUARN_SOURCE_DIR + "/bench/analyze/make-history '" + dir +
      "' --commits " + std::to_string(commits) + " --merges " + std::to_string(merges) +
      " --files " + std::to_string(files) + " --seed " + std::to_string(seed) + " 2>/dev/null";
  return std::system(cmd.c_str()) == 0;
}

}  // namespace quarn::analyzer::test
