// quarn-split-bench REPO PATH [--runs N] [--limit N] [--threads N]
// Runs the structure split of PATH N times (default 3) on the repository at REPO, each time on a
// freshly opened repository, writes the StructureReport JSON of the last run to standard output
// and the wall time of every run, the work counts and the peak memory to standard error.
#include <git2.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "analyzer/git_ptr.h"
#include "analyzer/split/split.h"
#include "report/structure_records.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: quarn-split-bench REPO PATH [--runs N] [--limit N] [--threads N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quarn;
  using namespace quarn::analyzer;
  std::vector<std::string> positional;
  unsigned runs = 3;
  unsigned threads = 0;
  uint64_t limit = kSplitHistoryLimit;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" || arg == "--limit" || arg == "--threads") {
      if (++i >= argc) return usage();
      const unsigned long long n = std::strtoull(argv[i], nullptr, 10);
      if (arg == "--runs") {
        runs = std::max(1u, static_cast<unsigned>(n));
      } else if (arg == "--limit") {
        limit = n;
      } else {
        threads = static_cast<unsigned>(n);
      }
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) return usage();

  GitLibrary library;
  std::vector<double> seconds;
  report::StructureReport last;
  SplitStats stats;
  for (unsigned run = 0; run < runs; ++run) {
    git_repository* raw = nullptr;
    if (git_repository_open_ext(&raw, positional[0].c_str(), 0, nullptr) < 0) {
      std::fprintf(stderr, "open: %s\n", git_error_text().c_str());
      return 1;
    }
    const RepositoryPtr repo(raw);
    const auto start = std::chrono::steady_clock::now();
    // As the desktop program splits: objects no folder holds make it fail.
    UnreadableObjects unreadable;
    SplitSettings settings{threads, &stats};
    settings.unreadable = &unreadable;
    auto report = split_file(repo.get(), positional[1], limit, settings);
    if (report && unreadable.any())
      report = err("object " + unreadable.first()->hex() + " cannot be read");
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!report) {
      std::fprintf(stderr, "split: %s\n", report.error().c_str());
      return 1;
    }
    last = std::move(report).value();
  }

  std::cout << report::structure_report_to_json(last) << "\n";
  for (unsigned run = 0; run < runs; ++run) {
    std::fprintf(stderr, "run %u: %.3f s\n", run + 1, seconds[run]);
  }
  std::sort(seconds.begin(), seconds.end());
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::fprintf(stderr,
               "best %.3f s, median %.3f s | commits walked %llu%s, changed the file %llu, "
               "recorded %u, versions parsed %llu, units at HEAD %u | peak memory %.1f MiB\n",
               seconds.front(), seconds[seconds.size() / 2],
               static_cast<unsigned long long>(stats.commits_walked),
               stats.library_walk ? " (by the library)" : "",
               static_cast<unsigned long long>(stats.diffs), last.commits_analyzed,
               static_cast<unsigned long long>(stats.versions_parsed), last.entities_tracked,
               static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
