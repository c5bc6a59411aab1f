// quarn-report-at REPO UNIX_SECONDS [--threads N]
// Runs one analysis with the wall clock standing at UNIX_SECONDS and writes the Report JSON to
// standard output, so that Reports of two builds can be compared byte for byte (durationMs is 0).
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "analyzer/driver.h"
#include "common/clock.h"
#include "report/json_report.h"

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 5 && std::string(argv[3]) == "--threads")) {
    std::fprintf(stderr, "usage: quarn-report-at REPO UNIX_SECONDS [--threads N]\n");
    return 2;
  }
  const quarn::FixedClock clock(std::strtoll(argv[2], nullptr, 10) * 1000);
  quarn::analyzer::AnalysisSettings settings;
  settings.clock = &clock;
  if (argc == 5) settings.threads = static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10));
  quarn::analyzer::NoProgress quiet;
  auto report = quarn::analyzer::run_analysis(argv[1], {}, quiet, settings);
  if (!report) {
    std::fprintf(stderr, "%s\n", report.error().c_str());
    return 1;
  }
  std::cout << quarn::report::report_to_json(*report) << '\n';
  return 0;
}
