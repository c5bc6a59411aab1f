#pragma once
// The analysis as the engine's tests of odd repositories run it: every file scored however
// seldom it changed, at a fixed time, on two threads.
#include <cstdint>
#include <string>

#include "analyzer/driver.h"

namespace quarn::analyzer::test {

inline Result<report::Report> analyze_every_file(const std::string& path, int64_t now_seconds) {
  FixedClock clock(now_seconds * 1000);
  AnalysisSettings settings;
  settings.clock = &clock;
  settings.threads = 2;
  report::AnalysisOptions options;
  options.code_only = false;
  options.min_changes = 1;
  NoProgress quiet;
  return run_analysis(path, options, quiet, settings);
}

}  // namespace quarn::analyzer::test
