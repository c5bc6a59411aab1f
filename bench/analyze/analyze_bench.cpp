// quarn-analyze-bench REPO [OPTIONS_JSON] [--threads N] [--now UNIX_SECONDS] [--progress]
// Runs one analysis, writes the Report JSON to standard output and the wall time of each stage
// and the peak memory to standard error. --now fixes the wall clock, so that Reports of two
// builds can be compared byte for byte (ages and recency depend on it). --progress also prints
// every progress event with the time it arrived, and the longest wait between two events.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "analyzer/driver.h"
#include "common/clock.h"
#include "json/read.h"
#include "report/json_report.h"

namespace {

// A wall clock standing still; stage timings still need the real monotonic clock.
class StillWallClock final : public quarn::Clock {
 public:
  explicit StillWallClock(int64_t seconds) : seconds_(seconds) {}
  int64_t now_unix_seconds() const override { return seconds_; }
  int64_t now_unix_millis() const override { return seconds_ * 1000; }
  std::chrono::steady_clock::time_point monotonic_now() const override {
    return std::chrono::steady_clock::now();
  }

 private:
  int64_t seconds_;
};

constexpr const char* kUsage =
    "usage: quarn-analyze-bench REPO [OPTIONS_JSON] [--threads N] [--now UNIX_SECONDS] "
    "[--progress]\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Prints each event with its time since the start and remembers the longest silence.
class TimedProgress final : public quarn::analyzer::ProgressEmitter {
 public:
  void emit_progress(const quarn::report::AnalysisProgress& p) override {
    const double now = since_start();
    longest_ = std::max(longest_, now - last_);
    last_ = now;
    std::fprintf(stderr, "%8.3f s  %s %u %u\n", now, p.phase.c_str(), p.current, p.total);
  }
  // The silence after the last event counts too.
  double longest_gap() const { return std::max(longest_, since_start() - last_); }

 private:
  double since_start() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  double last_ = 0;
  double longest_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace quarn;
  std::string repo;
  std::string options_text;
  unsigned threads = 0;
  std::optional<StillWallClock> still;
  bool show_progress = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--threads") {
      if (++i >= argc) return usage();
      threads = static_cast<unsigned>(std::strtoul(argv[i], nullptr, 10));
    } else if (arg == "--now") {
      if (++i >= argc) return usage();
      still.emplace(std::strtoll(argv[i], nullptr, 10));
    } else if (arg == "--progress") {
      show_progress = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg.starts_with("-") && arg.size() > 1) {
      std::fprintf(stderr, "unknown option %s\n", arg.c_str());
      return usage();
    } else if (repo.empty()) {
      repo = arg;
    } else if (options_text.empty()) {
      options_text = arg;
    } else {
      return usage();
    }
  }
  if (repo.empty()) return usage();

  report::AnalysisOptions options;
  if (!options_text.empty()) {
    auto value = json::parse(options_text);
    if (!value) {
      std::fprintf(stderr, "options: %s\n", value.error().text().c_str());
      return 2;
    }
    if (!value->is_null()) {
      auto parsed = report::analysis_options_from_value(*value);
      if (!parsed) {
        std::fprintf(stderr, "options: %s\n", parsed.error().c_str());
        return 2;
      }
      options = *parsed;
    }
  }

  analyzer::StageTimes times;
  analyzer::AnalysisSettings settings;
  settings.threads = threads;
  settings.times = &times;
  if (still) settings.clock = &*still;
  analyzer::NoProgress quiet;
  TimedProgress timed;
  analyzer::ProgressEmitter& emitter = show_progress
                                           ? static_cast<analyzer::ProgressEmitter&>(timed)
                                           : static_cast<analyzer::ProgressEmitter&>(quiet);
  auto report = analyzer::run_analysis(repo, options, emitter, settings);
  if (!report) {
    std::fprintf(stderr, "%s\n", report.error().c_str());
    return 1;
  }
  std::cout << report::report_to_json(*report) << '\n';

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::fprintf(stderr,
               "commits %u\nwalk %.3f s\nmerges %.3f s (summed over workers)\nsnapshot %.3f s\n"
               "build %.3f s\ntotal %.3f s\npeak memory %.1f MiB\n",
               report->analyzed_commits, times.walk, times.merges, times.snapshot, times.build,
               times.total, usage.ru_maxrss / 1024.0);
  if (show_progress)
    std::fprintf(stderr, "longest wait between events %.3f s\n", timed.longest_gap());
  return 0;
}
