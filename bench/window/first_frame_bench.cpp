// quarn-first-frame-bench RUNS PROGRAM [PROGRAM...]
//
// Start-up of the desktop window, as a person sees it: on a virtual display with a window
// manager, from starting PROGRAM (quarn_trovik, best a Release build) to its window appearing
// (mapped, with its title), and from there to the page's first frame on the screen, that is the
// logo with its red cell in the page's title bar. Each run is measured twice:
//   away  the account service's address is not local, so the start-up looks for no local server;
//   held  the address is local and nothing answers: a stand-in quarn-server beside the program
//         never listens, so the local server start probes for about 12.8 s.
// Several programs (say the build before a change and after it) are measured in turn within each
// run, so that they share the machine's load. Prints each measurement and the medians.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "virtual_display.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Measured {
  double to_window = -1;  // exec to the window's appearance
  double to_logo = -1;    // the window's appearance to the page's logo
};

// The program beside a stand-in quarn-server that starts and never listens.
fs::path program_copy(const fs::path& work, const std::string& program, int index) {
  fs::path dir = work / ("program-" + std::to_string(index));
  fs::create_directories(dir);
  fs::path copy = dir / "quarn_trovik";
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
  std::ofstream(dir / "quarn-server") << "#!/bin/sh\nexec sleep 30\n";
  fs::permissions(dir / "quarn-server", fs::perms::owner_all);
  return copy;
}

Measured measure(quarn::test::VirtualDisplay& display, const fs::path& program,
                 const fs::path& work, const std::string& server_url) {
  fs::remove_all(work / "home");
  std::vector<std::string> env{
      "PATH=/usr/bin:/bin",
      "HOME=" + (work / "home").string(),
      "XDG_DATA_HOME=" + (work / "home" / "data").string(),
      "DISPLAY=" + display.name(),
      "QUARN_SERVER_URL=" + server_url,
      "QUARN_LOCAL_SERVER_PORT=" + server_url.substr(server_url.rfind(':') + 1),
      "NO_AT_BRIDGE=1",
      "ASAN_OPTIONS=detect_leaks=0"};
  Measured m;
  Clock::time_point start = Clock::now();
  quarn::test::StartedProgram started(program.string(), {}, env, work / "out");
  std::optional<Clock::time_point> appeared;
  while (ms_between(start, Clock::now()) < 30'000) {
    if (auto box = display.find_window("Quarn Trovik")) {
      if (!appeared) appeared = Clock::now();
      // The title bar's strip only: capturing the whole window each time would take the
      // program's own processor time.
      quarn::test::Picture strip = display.capture(box->x, box->y, box->width, 60);
      if (strip.count(0xe5484d, 0, 0, strip.width, strip.height) >= 6) {
        m.to_window = ms_between(start, *appeared);
        m.to_logo = ms_between(*appeared, Clock::now());
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (m.to_logo < 0) std::fprintf(stderr, "no frame within 30 s\n%s", started.err().c_str());
  return m;
}

double median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: quarn-first-frame-bench RUNS PROGRAM [PROGRAM...]\n");
    return 2;
  }
  int runs = 0;
  char end = 0;
  if (std::sscanf(argv[1], "%d%c", &runs, &end) != 1 || runs < 1) {
    std::fprintf(stderr, "quarn-first-frame-bench: RUNS is a number of runs, not \"%s\"\n",
                 argv[1]);
    return 2;
  }
  const std::vector<std::string> programs(argv + 2, argv + argc);

  quarn::test::VirtualDisplay display;
  if (!display.ok()) {
    std::fprintf(stderr, "no virtual display: %s\n", display.error().c_str());
    return 1;
  }
  const fs::path work =
      fs::temp_directory_path() / ("quarn-first-frame-" + std::to_string(::getpid()));
  std::vector<fs::path> copies;
  for (size_t i = 0; i < programs.size(); ++i)
    copies.push_back(program_copy(work, programs[i], static_cast<int>(i)));
  const std::string away = "http://quarn.invalid:8465";
  const std::string held = "http://127.0.0.1:" + std::to_string(41000 + ::getpid() % 20000);

  // (program, case) -> measurements
  std::map<std::pair<size_t, std::string>, std::vector<Measured>> results;
  for (int run = 1; run <= runs; ++run) {
    for (size_t i = 0; i < copies.size(); ++i) {
      for (const auto& [name, url] : {std::pair{"away", away}, std::pair{"held", held}}) {
        Measured m = measure(display, copies[i], work, url);
        results[{i, name}].push_back(m);
        std::printf("run %d  %s  %s: window after %.0f ms, logo %.0f ms after the window\n", run,
                    programs[i].c_str(), name, m.to_window, m.to_logo);
        std::fflush(stdout);
      }
    }
  }
  for (const auto& [key, measured] : results) {
    std::vector<double> to_window, to_logo;
    for (const Measured& m : measured) {
      to_window.push_back(m.to_window);
      to_logo.push_back(m.to_logo);
    }
    std::printf(
        "%s  %s: median window %.0f ms, median window to logo %.0f ms (max %.0f) over %d runs\n",
        programs[key.first].c_str(), key.second.c_str(), median(to_window), median(to_logo),
        *std::max_element(to_logo.begin(), to_logo.end()), runs);
  }
  fs::remove_all(work);
  return 0;
}
