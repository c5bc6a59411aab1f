// fixed-time-report REPO [--peak]
// Runs one analysis with default options against a clock that stands still, and writes the
// Report JSON to standard output: two runs of it on equal histories print equal bytes, whoever
// runs them. Tests run it as another user. --peak writes, on standard error, the most memory
// this program held (VmHWM, in KiB): the maximum resident set its parent learns from wait4 is at
// least the parent's own, which a spawn lends the child until its exec.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "analyzer/driver.h"
#include "report/json_report.h"

int main(int argc, char** argv) {
  using namespace quarn;
  const bool peak = argc == 3 && std::string_view(argv[2]) == "--peak";
  if (argc != 2 && !peak) {
    std::fprintf(stderr, "usage: fixed-time-report REPO [--peak]\n");
    return 2;
  }
  FixedClock clock(int64_t{1'700'000'000} * 1000);
  analyzer::AnalysisSettings settings;
  settings.clock = &clock;
  settings.threads = 2;
  analyzer::NoProgress quiet;
  auto report = analyzer::run_analysis(argv[1], report::AnalysisOptions{}, quiet, settings);
  if (!report) {
    std::fprintf(stderr, "%s\n", report.error().c_str());
    return 1;
  }
  std::cout << report::report_to_json(*report) << '\n';
  if (peak) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmHWM:")) std::fprintf(stderr, "%s\n", line.c_str());
    }
  }
  return 0;
}
