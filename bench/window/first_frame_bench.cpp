// quarn-first-frame-bench PROGRAM [RUNS]
//
// Start-up of the desktop window, as a person sees it: on a virtual display with a window
// manager, the time from starting PROGRAM (quarn_trovik, best a Release build) to the first frame
// of its page on the screen, that is the page's title bar with the logo's red cell. Prints each
// run and the median, and the size of the embedded interface files.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "context/embedded_assets.h"
#include "virtual_display.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: quarn-first-frame-bench PROGRAM [RUNS]\n");
    return 2;
  }
  const std::string program = argv[1];
  const int runs = argc > 2 ? std::atoi(argv[2]) : 10;

  size_t compressed = 0;
  for (const auto& asset : quarn::app::embedded_asset_table().entries())
    compressed += asset.brotli.size();
  std::printf("embedded interface: %zu files, %zu bytes with Brotli\n",
              quarn::app::embedded_asset_table().entries().size(), compressed);

  quarn::test::VirtualDisplay display;
  if (!display.ok()) {
    std::fprintf(stderr, "no virtual display: %s\n", display.error().c_str());
    return 1;
  }
  auto work = std::filesystem::temp_directory_path() / "quarn-first-frame-bench";
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    std::filesystem::remove_all(work);
    std::vector<std::string> env{
        "PATH=/usr/bin:/bin", "HOME=" + (work / "home").string(),
        "XDG_DATA_HOME=" + (work / "data").string(), "DISPLAY=" + display.name(),
        // An address that is not local: no account server is looked for at start.
        "QUARN_SERVER_URL=http://quarn.invalid", "NO_AT_BRIDGE=1", "ASAN_OPTIONS=detect_leaks=0"};
    Clock::time_point start = Clock::now();
    quarn::test::StartedProgram started(program, {}, env, work / "out");
    double first_frame = -1;
    while (ms_since(start) < 30'000) {
      if (auto box = display.find_window("Quarn Trovik")) {
        quarn::test::Picture corner = display.capture(box->x, box->y, 40, 40);
        if (corner.count(0xe5484d, 10, 8, 34, 32) >= 6) {
          first_frame = ms_since(start);
          break;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (first_frame < 0) {
      std::fprintf(stderr, "run %d: no frame within 30 s\n%s", run + 1, started.err().c_str());
      return 1;
    }
    times.push_back(first_frame);
    std::printf("run %d: first frame after %.0f ms\n", run + 1, first_frame);
  }
  std::sort(times.begin(), times.end());
  std::printf("exec to first frame: median %.0f ms, min %.0f ms, max %.0f ms over %d runs\n",
              times[times.size() / 2], times.front(), times.back(), runs);
  std::filesystem::remove_all(work);
  return 0;
}
