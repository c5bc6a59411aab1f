// A process that saves scans into a scan history, for tests of saves by several processes at
// once. Usage: history_save_worker DATA_DIR SAVES TAG MILLIS [CUT_AT_BYTES]
// Every save uses a clock standing at MILLIS, so that all processes contend for the same ids.
// Prints one line "ID REPO_PATH" per save; exits 1 at the first failed save. With CUT_AT_BYTES
// the process is killed (SIGXFSZ) by the first write that would make a file larger than that,
// as a signal would end it part-way through a save; its reports then have 40 files, so that
// the scan file is what grows past the cut.
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/clock.h"
#include "desktop/history_store.h"
#include "desktop_fixture.h"

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) return 2;
  size_t files = 1;
  if (argc == 6) {
    files = 40;
    rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    rlimit cut{};
    ::getrlimit(RLIMIT_FSIZE, &cut);
    cut.rlim_cur = std::strtoull(argv[5], nullptr, 10);
    ::setrlimit(RLIMIT_FSIZE, &cut);
    ::signal(SIGXFSZ, SIG_DFL);
  }
  quarn::desktop::test::StubHandle app{std::filesystem::path(argv[1])};
  const int saves = std::atoi(argv[2]);
  const std::string tag = argv[3];
  const quarn::FixedClock clock(std::atoll(argv[4]));
  for (int i = 0; i < saves; ++i) {
    std::string repo_path = "/" + tag + "/" + std::to_string(i);
    auto entry = quarn::desktop::save_scan(
        app, quarn::desktop::test::small_report(repo_path, files), true, clock);
    if (!entry) {
      std::fprintf(stderr, "%s\n", entry.error().c_str());
      return 1;
    }
    std::printf("%s %s\n", entry->id.c_str(), repo_path.c_str());
  }
  return 0;
}
