// quarn-open-scan-bench PROGRAM REPORT.json [RUNS] [--against OTHER_PROGRAM] [--shots DIR]
//                       [--size WIDTHxHEIGHT]
//
// Opening a large stored scan in the desktop window, as a person sees it: on a virtual display,
// PROGRAM (quarn_trovik, best a Release build) starts signed in (a stand-in account service on
// loopback) with REPORT.json stored as its only scan; the bench clicks the scan's row on the
// overview (found as assistive technology finds it) and times, from the click (the button's
// release), two frames on the screen: the first look (the report's table with rows in it), and
// the whole report with the detail pane drawn (the pane's figures in the aside, and "Open
// repository", disabled while a scan loads, drawn usable again). Then it goes back to the overview
// and opens the scan once more in the same window.
//
// Beside it, in the same process and run, the web engine's own JSON.parse (JavaScriptCore, as the
// page has it) of the answer that carries the report to the page, as the shell sends it (ASCII,
// characters beyond it escaped): warm (the same text parsed a few times in one heap, the last
// counted; the ratios are taken to this one) and in a fresh heap each time.
//
// --against runs another build's program in the same runs, alternating which goes first, so both
// meet the same load. --shots saves the screen of each step of the first run (overview, first
// look, whole report, and a second after it, with the files' details in); --size has the window
// resized first (900x600 is its smallest).
#include <jsc/jsc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "http_client/fake_http_server.h"
#include "page_elements.h"
#include "report/json_report.h"
#include "report/scan_index.h"
#include "report_look.h"
#include "shell/page_bridge.h"
#include "virtual_display.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using quarn::test::Picture;
using quarn::test::WindowBox;

constexpr std::string_view kProgram = "quarn_trovik";
constexpr std::string_view kToken =
    "5f2d8c0e4b7a9361d5e8f0a2c4b6d8e1f3a5c7e9b1d3f5a7c9e1b3d5f7a9c1e3";
constexpr std::string_view kProfile =
    R"({"id":7,"email":"ada@example.com","displayName":"Ada","provider":"local","avatarUrl":null})";
constexpr std::string_view kScanId = "1750000000000";

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// JavaScriptCore's JSON.parse of a text, in milliseconds: the page's own cost of taking the answer,
// in the engine the window runs.
class EngineParse {
 public:
  explicit EngineParse(const std::string& text) : text_(text) {
    warm_ = jsc_context_new();
    set_text(warm_);
  }
  ~EngineParse() {
    g_object_unref(warm_text_);
    g_object_unref(warm_);
  }
  // The text parsed three times in the heap kept for it: the last time.
  double warm() {
    double took = 0;
    for (int i = 0; i < 3; ++i) took = parse(warm_);
    return took;
  }
  // In a fresh heap.
  double fresh() {
    JSCContext* context = jsc_context_new();
    JSCValue* value = jsc_value_new_string(context, text_.c_str());
    jsc_context_set_value(context, "answerText", value);
    const double took = parse(context);
    g_object_unref(value);
    g_object_unref(context);
    return took;
  }

 private:
  void set_text(JSCContext* context) {
    warm_text_ = jsc_value_new_string(context, text_.c_str());
    jsc_context_set_value(context, "answerText", warm_text_);
  }
  static double parse(JSCContext* context) {
    const Clock::time_point start = Clock::now();
    JSCValue* result = jsc_context_evaluate(context, "JSON.parse(answerText), 0", -1);
    const double took = ms_since(start);
    g_object_unref(result);
    return took;
  }
  const std::string& text_;
  JSCContext* warm_ = nullptr;
  JSCValue* warm_text_ = nullptr;
};

// Mean brightness (0-255) of a box of the screen.
double brightness(const Picture& p) {
  double sum = 0;
  for (uint32_t rgb : p.pixels) sum += ((rgb >> 16) & 0xff) + ((rgb >> 8) & 0xff) + (rgb & 0xff);
  return p.pixels.empty() ? 0 : sum / 3 / static_cast<double>(p.pixels.size());
}

template <class Found>
auto wait_for(std::chrono::milliseconds limit, Found find) -> decltype(find()) {
  for (const Clock::time_point start = Clock::now(); ms_since(start) < limit.count();) {
    if (auto found = find()) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return find();
}

struct Times {
  std::vector<double> first_look;
  std::vector<double> whole;
};

// Where the bench clicks and looks, relative to the window: learned from the page's accessibility
// tree in a start of its own, so the timed starts run without it (the web engine keeps that tree
// up to date once something has asked for it, which costs the page time).
struct Places {
  bool known = false;
  WindowBox row;        // the scan's row on the overview
  WindowBox open_repo;  // "Open repository"
  WindowBox overview;   // the Overview tab
  int bar_top = 0;      // where the bottom bar begins
};

struct Setup {
  std::string program;
  std::string label;
  Places places;
  Times opened;    // the first opening in a fresh window
  Times reopened;  // the second in the same window
};

struct Session {
  quarn::test::VirtualDisplay& display;
  const fs::path& work;
  const std::string& stored;
  const std::string& index;
  const std::string& account_url;
  int account_port;
  int width;
  int height;
  std::optional<fs::path> shots;
  std::string repo_name;
};

WindowBox relative(const WindowBox& box, const WindowBox& window) {
  return {0, box.x - window.x, box.y - window.y, box.width, box.height};
}

// The program started on the stored scan; with `accessible`, on the tests' accessibility bus.
std::unique_ptr<quarn::test::StartedProgram> start(Session& s, const Setup& setup,
                                                   bool accessible) {
  fs::remove_all(s.work);
  const fs::path data = s.work / "data" / "com.quarn.trovik";
  write_file(data / "history" / "index.json", s.index);
  write_file(data / "history" / (std::string(kScanId) + ".json"), s.stored);
  write_file(data / "session.token", std::string(kToken));
  fs::permissions(data / "session.token", fs::perms::owner_read | fs::perms::owner_write);
  std::vector<std::string> env{"PATH=/usr/bin:/bin",
                               "HOME=" + (s.work / "home").string(),
                               "XDG_DATA_HOME=" + (s.work / "data").string(),
                               "DISPLAY=" + s.display.name(),
                               "QUARN_SERVER_URL=" + s.account_url,
                               "QUARN_LOCAL_SERVER_PORT=" + std::to_string(s.account_port),
                               "ASAN_OPTIONS=detect_leaks=0"};
  if (accessible) {
    for (const std::string& bus : quarn::test::bus_environment()) env.push_back(bus);
  } else {
    env.push_back("NO_AT_BRIDGE=1");
  }
  return std::make_unique<quarn::test::StartedProgram>(setup.program, std::vector<std::string>{},
                                                       env, s.work / "out");
}

// The program's window, resized as asked.
std::optional<WindowBox> sized_window(Session& s) {
  auto box =
      wait_for(std::chrono::seconds(60), [&] { return s.display.find_window("Quarn Trovik"); });
  if (!box || s.width == 0 || (box->width == s.width && box->height == s.height)) return box;
  s.display.resize(box->id, s.width, s.height);
  return wait_for(std::chrono::seconds(20), [&]() -> std::optional<WindowBox> {
    auto resized = s.display.find_window("Quarn Trovik");
    return resized && resized->width == s.width && resized->height == s.height ? resized
                                                                               : std::nullopt;
  });
}

bool learn_places(Session& s, Setup& setup) {
  auto program = start(s, setup, true);
  // The row's name is its text, which begins with the repository's name.
  const std::string row_name = s.repo_name + " ";
  const quarn::test::ElementQuery row_query{"push button", row_name, true};
  auto box = sized_window(s);
  auto row = box ? wait_for(std::chrono::seconds(60),
                            [&] { return quarn::test::find_page_element(kProgram, row_query); })
                 : std::nullopt;
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  row = quarn::test::find_page_element(kProgram, row_query);
  auto open_repo = quarn::test::find_page_element(kProgram, {"push button", "Open repository"});
  auto overview = quarn::test::find_page_element(kProgram, {"push button", "Overview"});
  auto nav =
      quarn::test::find_page_element(kProgram, {"landmark", "", false, "xml-roles=navigation"});
  if (!box || !row || !open_repo || !overview || !nav) {
    std::fprintf(stderr, "%s: the overview's scan row and buttons were not found\n%s",
                 setup.label.c_str(), program->err().c_str());
    return false;
  }
  setup.places = {true, relative(row->box, *box), relative(open_repo->box, *box),
                  relative(overview->box, *box), nav->box.y - box->y};
  return true;
}

// One program started, the scan opened twice. False (with the reason printed) when a step failed.
bool measure(Session& s, Setup& setup, int run) {
  if (!setup.places.known && !learn_places(s, setup)) return false;
  const Places& at = setup.places;
  auto program = start(s, setup, false);
  const bool keep = s.shots && run == 0;
  const std::string shot_prefix = setup.label + "-";
  auto fail = [&](const char* what) {
    std::fprintf(stderr, "%s, run %d: %s\n%s", setup.label.c_str(), run + 1, what,
                 program->err().c_str());
    return false;
  };
  auto box = sized_window(s);
  if (!box) return fail("no window of the asked size");
  auto centre = [&](const WindowBox& place) {
    return std::pair{box->x + place.x + place.width / 2, box->y + place.y + place.height / 2};
  };
  const quarn::test::ReportLook look{*box, box->y + at.bar_top};
  // A patch of "Open repository" left of its icon and text: drawn dimmed while a scan loads.
  const int patch_x = box->x + at.open_repo.x + 3;
  const int patch_y = box->y + at.open_repo.y + at.open_repo.height / 2 - 3;
  auto button_level = [&] { return brightness(s.display.capture(patch_x, patch_y, 6, 6)); };
  // The overview again: no report, and "Open repository" usable.
  auto overview_shown = [&] { return !look.table_shown(s.display) && button_level() > 150; };
  if (!wait_for(std::chrono::seconds(60), overview_shown)) return fail("no overview");
  // Let the overview settle (the scan sync and the update check answer) before the click.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  if (keep)
    s.display.capture(box->x, box->y, box->width, box->height)
        .save_png(*s.shots / (shot_prefix + "overview.png"));

  auto open = [&](Times& times, bool shots) {
    const auto [x, y] = centre(at.row);
    const Clock::time_point click = s.display.click(x, y);
    double first = -1;
    double dimmed = 0;
    while (ms_since(click) < 60'000) {
      if (first < 0 && look.table_shown(s.display)) {
        first = ms_since(click);
        dimmed = button_level();
        if (shots)
          s.display.capture(box->x, box->y, box->width, box->height)
              .save_png(*s.shots / (shot_prefix + "first-look.png"));
      }
      // The whole report, once the button is drawn brighter than while the scan loaded (it eases
      // back in) and the pane is drawn.
      if (first >= 0 && button_level() > dimmed + 6 && look.pane_shown(s.display)) {
        times.first_look.push_back(first);
        times.whole.push_back(ms_since(click));
        if (shots) {
          s.display.capture(box->x, box->y, box->width, box->height)
              .save_png(*s.shots / (shot_prefix + "whole.png"));
          // The files' details follow the whole table: once they are in, Export is usable.
          std::this_thread::sleep_for(std::chrono::seconds(1));
          s.display.capture(box->x, box->y, box->width, box->height)
              .save_png(*s.shots / (shot_prefix + "details.png"));
        }
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  };
  if (!open(setup.opened, keep)) return fail("no whole report within 60 s of the click");

  // Once more in the same window: back to the overview (its tab), and the scan again.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto [tab_x, tab_y] = centre(at.overview);
  s.display.click(tab_x, tab_y);
  if (!wait_for(std::chrono::seconds(20), overview_shown))
    return fail("the overview did not come back");
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  if (!open(setup.reopened, false)) return fail("no whole report within 60 s of the second click");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: quarn-open-scan-bench PROGRAM REPORT.json [RUNS] [--against PROGRAM] "
                 "[--shots DIR] [--size WxH]\n");
    return 2;
  }
  std::vector<Setup> setups{{fs::absolute(argv[1]).string(), "this", {}, {}}};
  int runs = 5;
  std::optional<fs::path> shots;
  int width = 0;
  int height = 0;
  for (int i = 3; i < argc; ++i) {
    std::string arg = argv[i];
    char end = 0;
    if (arg == "--shots" && i + 1 < argc) {
      shots = argv[++i];
    } else if (arg == "--against" && i + 1 < argc) {
      setups.push_back({fs::absolute(argv[++i]).string(), "against", {}, {}});
    } else if (arg == "--size" && i + 1 < argc &&
               std::sscanf(argv[i + 1], "%dx%d%c", &width, &height, &end) == 2 && width > 0 &&
               height > 0) {
      ++i;
    } else if (int n = 0; std::sscanf(arg.c_str(), "%d%c", &n, &end) == 1 && n > 0) {
      runs = n;
    } else {
      // A mistyped option would otherwise be read as a number of runs, and none measured.
      std::fprintf(stderr, "quarn-open-scan-bench: cannot use \"%s\"%s\n", arg.c_str(),
                   arg == "--size" ? " (the size is WIDTHxHEIGHT, as 1280x820)" : "");
      return 2;
    }
  }
  auto report = quarn::report::report_from_json(read_file(argv[2]));
  if (!report) {
    std::fprintf(stderr, "%s: %s\n", argv[2], report.error().text().c_str());
    return 1;
  }
  // The scan file as the program stores it, and the answer load_scan carries to the page.
  const std::string stored = quarn::report::report_to_json(*report);
  const std::string sent = quarn::shell::answer_envelope({true, stored});
  const quarn::report::ScanEntry entry =
      quarn::report::make_scan_entry(*report, std::string(kScanId), 1'750'000'000, false);
  const std::string index = quarn::report::scan_entries_to_json({entry});

  quarn::test::FakeHttpServer account([](const quarn::test::ReceivedRequest& request) {
    const std::string path = request.path();
    if (path == "/app/status")
      return quarn::test::http_answer(200, "OK", R"({"googleEnabled":false})");
    if (path == "/app/session/me") return quarn::test::http_answer(200, "OK", kProfile);
    // The service holds the scan already: nothing is uploaded while the bench measures.
    if (path == "/app/scans/keys")
      return quarn::test::http_answer(200, "OK", "[\"" + std::string(kScanId) + "\"]");
    return quarn::test::http_answer(404, "Not Found", "{}");
  });

  quarn::test::VirtualDisplay display;
  if (!display.ok()) {
    std::fprintf(stderr, "no virtual display: %s\n", display.error().c_str());
    return 1;
  }
  if (!quarn::test::accessibility_error().empty()) {
    std::fprintf(stderr, "no accessibility bus: %s\n", quarn::test::accessibility_error().c_str());
    return 1;
  }

  const fs::path work = fs::temp_directory_path() / "quarn-open-scan-bench";
  Session session{display,        work,  stored, index, account.base_url(),
                  account.port(), width, height, shots, entry.repo_name};
  EngineParse parse(sent);
  std::vector<double> warm;
  std::vector<double> fresh;
  for (int run = 0; run < runs; ++run) {
    // Each program goes first in every other run.
    for (std::size_t k = 0; k < setups.size(); ++k) {
      Setup& setup = setups[(k + static_cast<std::size_t>(run)) % setups.size()];
      warm.push_back(parse.warm());
      fresh.push_back(parse.fresh());
      if (!measure(session, setup, run)) return 1;
      std::printf(
          "run %d %s: first look %.0f ms, whole with the pane %.0f ms; again %.0f and %.0f "
          "ms; JSON.parse warm %.0f ms, fresh heap %.0f ms\n",
          run + 1, setup.label.c_str(), setup.opened.first_look.back(), setup.opened.whole.back(),
          setup.reopened.first_look.back(), setup.reopened.whole.back(), warm.back(), fresh.back());
      std::fflush(stdout);
    }
  }
  const double w = median(warm);
  std::printf("report of %zu files, %.1f MB of JSON\n", report->files.size(), stored.size() / 1e6);
  std::printf(
      "JSON.parse of the answer in JavaScriptCore (%zu times): warm median %.0f ms, fresh "
      "heap median %.0f ms\n",
      warm.size(), w, median(fresh));
  for (const Setup& setup : setups) {
    auto line = [&](const char* when, const Times& t) {
      std::printf(
          "%s, %s: first look median %.0f ms (%.2fx warm parse), whole with the pane "
          "median %.0f ms (%.2fx; max %.0f ms) (%d runs)\n",
          setup.label.c_str(), when, median(t.first_look), median(t.first_look) / w,
          median(t.whole), median(t.whole) / w, *std::max_element(t.whole.begin(), t.whole.end()),
          runs);
    };
    line("first opening in the window", setup.opened);
    line("second opening", setup.reopened);
  }
  fs::remove_all(work);
  return 0;
}
