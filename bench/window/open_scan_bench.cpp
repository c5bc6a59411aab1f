// quarn-open-scan-bench PROGRAM REPORT.json [RUNS] [--shots DIR] [--size WIDTHxHEIGHT]
//
// Opening a large stored scan in the desktop window, as a person sees it: on a virtual display,
// PROGRAM (quarn_trovik, best a Release build) starts signed in (a stand-in account service on
// loopback) with REPORT.json stored as its only scan; the bench clicks the scan's row on the
// overview and measures the time from the click (the button's release) to the first frame on the
// screen that shows the report's table, then goes back to the overview and opens the scan once more
// in the same window. Beside it, in the same run, the time the web engine's own JSON.parse
// (JavaScriptCore, as the page has it, in a fresh heap) takes for the answer that carries the
// report to the page: the envelope as the shell sends it (ASCII, characters beyond it escaped; the
// ratio is taken to this one), and the same answer with them as UTF-8.
// --shots saves the screen of each step of the first run; --size has the window resized first
// (900x600 is its smallest).
#include <jsc/jsc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "http_client/fake_http_server.h"
#include "report/json_report.h"
#include "report/scan_index.h"
#include "report_look.h"
#include "shell/page_bridge.h"
#include "virtual_display.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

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
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// JavaScriptCore's JSON.parse of `text`, in milliseconds: the page's own cost of taking the
// answer, measured in the engine the window runs, in a fresh heap as the page's is.
double parse_in_engine(const std::string& text) {
  JSCContext* context = jsc_context_new();
  JSCValue* value = jsc_value_new_string(context, text.c_str());
  jsc_context_set_value(context, "answerText", value);
  Clock::time_point start = Clock::now();
  JSCValue* result = jsc_context_evaluate(context, "JSON.parse(answerText), 0", -1);
  const double took = ms_since(start);
  g_object_unref(result);
  g_object_unref(value);
  g_object_unref(context);
  return took;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(
        stderr,
        "usage: quarn-open-scan-bench PROGRAM REPORT.json [RUNS] [--shots DIR] [--size WxH]\n");
    return 2;
  }
  const std::string program = fs::absolute(argv[1]).string();
  int runs = 5;
  std::optional<fs::path> shots;
  int width = 0;
  int height = 0;
  for (int i = 3; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--shots" && i + 1 < argc) {
      shots = argv[++i];
    } else if (arg == "--size" && i + 1 < argc &&
               std::sscanf(argv[i + 1], "%dx%d", &width, &height) == 2) {
      ++i;
    } else {
      runs = std::atoi(argv[i]);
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
  const std::string answer = "{\"ok\":true,\"value\":" + stored + "}";
  const std::string index = quarn::report::scan_entries_to_json(
      {quarn::report::make_scan_entry(*report, std::string(kScanId), 1'750'000'000, false)});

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

  const fs::path work = fs::temp_directory_path() / "quarn-open-scan-bench";
  std::vector<double> opened;
  std::vector<double> reopened;
  std::vector<double> parsed;
  std::vector<double> parsed_utf8;
  for (int run = 0; run < runs; ++run) {
    fs::remove_all(work);
    const fs::path data = work / "data" / "com.quarn.trovik";
    write_file(data / "history" / "index.json", index);
    write_file(data / "history" / (std::string(kScanId) + ".json"), stored);
    write_file(data / "session.token", std::string(kToken));
    fs::permissions(data / "session.token", fs::perms::owner_read | fs::perms::owner_write);
    std::vector<std::string> env{"PATH=/usr/bin:/bin",
                                 "HOME=" + (work / "home").string(),
                                 "XDG_DATA_HOME=" + (work / "data").string(),
                                 "DISPLAY=" + display.name(),
                                 "QUARN_SERVER_URL=" + account.base_url(),
                                 "QUARN_LOCAL_SERVER_PORT=" + std::to_string(account.port()),
                                 "NO_AT_BRIDGE=1",
                                 "ASAN_OPTIONS=detect_leaks=0"};
    quarn::test::StartedProgram started(program, {}, env, work / "out");
    const bool keep = shots && run == 0;
    auto fail = [&](const char* what, const quarn::test::Picture* seen) {
      if (seen && shots) seen->save_png(*shots / "failed.png");
      std::fprintf(stderr, "run %d: %s\n%s", run + 1, what, started.err().c_str());
      return 1;
    };

    // The overview with the stored scan, signed in.
    Clock::time_point wait = Clock::now();
    std::optional<quarn::test::WindowBox> box;
    std::optional<int> row;
    quarn::test::Picture window;
    while (ms_since(wait) < 60'000 && !row) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      box = display.find_window("Quarn Trovik");
      if (!box) continue;
      window = display.capture(box->x, box->y, box->width, box->height);
      row = quarn::test::lowest_colour_row(window);
    }
    if (!row) return fail("the overview never showed the stored scan", box ? &window : nullptr);
    if (width > 0 && (box->width != width || box->height != height)) {
      display.resize(box->id, width, height);
      const Clock::time_point asked = Clock::now();
      while (ms_since(asked) < 20'000 && box->width != width) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (auto resized = display.find_window("Quarn Trovik")) box = resized;
      }
      if (box->width != width || box->height != height)
        return fail("the window kept its size", nullptr);
    }
    // Let the overview settle (the scan sync and the update check answer) before the click.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    window = display.capture(box->x, box->y, box->width, box->height);
    row = quarn::test::lowest_colour_row(window);
    if (keep) window.save_png(*shots / "overview.png");

    auto table_shown = [&] { return quarn::test::shows_report_table(display, *box); };
    // Clicks the scan's row and waits for the table: milliseconds from the click, or -1.
    auto open_table = [&]() {
      // From the button's release, when the page gets the click (the pointer rests on the row
      // and the button is held for a while before it).
      const Clock::time_point click = display.click(box->x + box->width / 2, box->y + *row);
      while (ms_since(click) < 60'000) {
        if (table_shown()) return ms_since(click);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      return -1.0;
    };
    parsed.push_back(parse_in_engine(sent));
    parsed_utf8.push_back(parse_in_engine(answer));
    const double shown = open_table();
    window = display.capture(box->x, box->y, box->width, box->height);
    if (shown < 0) return fail("no table within 60 s of the click", &window);
    if (keep) {
      window.save_png(*shots / "table.png");
      // The detail pane follows the table's first frame.
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      display.capture(box->x, box->y, box->width, box->height).save_png(*shots / "detail.png");
    }
    opened.push_back(shown);

    // Once more in the same window: back to the overview (its tab), and the scan again.
    display.click(box->x + box->width * 108 / 1000,
                  box->y + box->height - quarn::test::kBottomBarHeight / 2);
    while (table_shown()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    window = display.capture(box->x, box->y, box->width, box->height);
    row = quarn::test::lowest_colour_row(window);
    if (!row) return fail("the overview did not come back", &window);
    parsed.push_back(parse_in_engine(sent));
    parsed_utf8.push_back(parse_in_engine(answer));
    const double again = open_table();
    if (again < 0) return fail("no table within 60 s of the second click", nullptr);
    reopened.push_back(again);
    std::printf(
        "run %d: click to painted table %.0f ms, %.0f ms the second time; JSON.parse in the engine "
        "%.0f ms\n",
        run + 1, shown, again, parsed.back());
  }
  std::printf("report of %zu files, %.1f MB of JSON\n", report->files.size(), stored.size() / 1e6);
  std::printf(
      "JSON.parse of the answer in JavaScriptCore: median %.0f ms as sent, %.0f ms with UTF-8 (%zu "
      "runs)\n",
      median(parsed), median(parsed_utf8), parsed.size());
  std::printf(
      "click on the stored scan to painted table: median %.0f ms (%.2fx the parse), max %.0f ms; "
      "the second time in the same window: median %.0f ms (%.2fx the parse) (%d runs)\n",
      median(opened), median(opened) / median(parsed),
      *std::max_element(opened.begin(), opened.end()), median(reopened),
      median(reopened) / median(parsed), runs);
  fs::remove_all(work);
  return 0;
}
