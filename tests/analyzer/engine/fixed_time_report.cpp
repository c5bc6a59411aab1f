// fixed-time-report REPO
// Runs one analysis with default options against a clock that stands still, and writes the
// Report JSON to standard output: two runs of it on equal histories print equal bytes, whoever
// runs them. Tests run it as another user.
#include <cstdio>
#include <iostream>

#include "analyzer/driver.h"
#include "report/json_report.h"

int main(int argc, char** argv) {
  using namespace quarn;
  if (argc != 2) {
    std::fprintf(stderr, "usage: fixed-time-report REPO\n");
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
  return 0;
}
