// The real quarn_trovik with its window on a virtual display: it boots to the sign-in gate
// against a stand-in account service on loopback, shows the page's logo on its dark background,
// keeps its minimum size, and ends with exit code 0 when its Close button is clicked; signed in,
// it opens a stored scan of megabytes, the keys that move the table's keyboard row bring it into
// view and a smaller window keeps it there, and assistive technology reads a scan row's counts
// by their severities and a file's path whole. What the tests click and wait for is found as
// assistive technology finds it.
// Without a display, the window mode ends with 101 and says why.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "http_client/fake_http_server.h"
#include "page_elements.h"
#include "page_look.h"
#include "report/json_report.h"
#include "report/scan_index.h"
#include "temp/temp_folder.h"
#include "virtual_display.h"

namespace quarn::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kScreenshots = QUARN_SCREENSHOT_DIR;

// Waits for `find` to find what it looks for, at most `limit`.
template <class Find>
auto wait_for(std::chrono::seconds limit, Find find) -> decltype(find()) {
  for (auto deadline = std::chrono::steady_clock::now() + limit;
       std::chrono::steady_clock::now() < deadline;) {
    if (auto found = find()) return found;
    std::this_thread::sleep_for(100ms);
  }
  return find();
}

// A folder of its own per test, holding a link to the program without quarn-server beside it,
// so the program does not start an account server of its own.
class ProgramCopy {
 public:
  ProgramCopy() {
    fs::create_directories(root_ / "bin");
    std::error_code ec;
    fs::create_hard_link(QUARN_TROVIK_BINARY, program(), ec);
    if (ec) fs::copy_file(QUARN_TROVIK_BINARY, program());
  }
  fs::path program() const { return root_ / "bin" / "quarn_trovik"; }
  const fs::path& root() const { return root_; }

  std::vector<std::string> environment(const std::string& display,
                                       const std::string& server) const {
    std::vector<std::string> env{
        "PATH=/usr/bin:/bin",
        "HOME=" + (root_ / "home").string(),
        "XDG_DATA_HOME=" + (root_ / "data").string(),
        "XDG_CONFIG_HOME=" + (root_ / "config").string(),
        "XDG_CACHE_HOME=" + (root_ / "cache").string(),
        "QUARN_SERVER_URL=" + server,
        // The program ends with _Exit; the web engine's memory is not ours to account for.
        "ASAN_OPTIONS=detect_leaks=0",
    };
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    for (const std::string& bus : bus_environment()) env.push_back(bus);
    if (const char* ubsan = std::getenv("UBSAN_OPTIONS"))
      env.push_back(std::string("UBSAN_OPTIONS=") + ubsan);
    return env;
  }

 private:
  // Beside the build, so the program can be linked rather than copied.
  quarn::test::TempFolder folder_{"window", QUARN_TEST_WORK_DIR};
  fs::path root_ = folder_.path();
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.ok()) << display_.error();
    ASSERT_TRUE(accessibility_error().empty()) << accessibility_error();
  }

  // Waits for the window and then for the page to show the gate with its "Sign in" button; the
  // last picture is kept.
  std::optional<WindowBox> wait_for_gate(std::chrono::seconds limit, Picture* last) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto box = display_.find_window("Quarn Trovik")) {
        *last = display_.capture(box->x, box->y, box->width, box->height);
        if (find_element("quarn_trovik", "push button", "Sign in") && shows_page(*last)) {
          return box;
        }
      }
      std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
  }

  // Waits until the window's size differs from `before` (the window manager has handled a
  // resize request), and returns where it is then.
  std::optional<WindowBox> wait_for_new_size(const WindowBox& before) {
    return wait_for(20s, [&] {
      auto box = display_.find_window("Quarn Trovik");
      return box && (box->width != before.width || box->height != before.height) ? box
                                                                                 : std::nullopt;
    });
  }

  // The history holding `report` as its only scan, and a stored session: the program starts
  // signed in, with the scan on its overview.
  void store_signed_in(const report::Report& report) {
    const fs::path data = copy_.root() / "data" / "com.quarn.trovik";
    fs::create_directories(data / "history");
    std::ofstream(data / "history" / "index.json", std::ios::binary)
        << report::scan_entries_to_json(
               {report::make_scan_entry(report, "1750000000000", 1'750'000'000, false)});
    std::ofstream(data / "history" / "1750000000000.json", std::ios::binary)
        << report::report_to_json(report);
    std::ofstream(data / "session.token", std::ios::binary)
        << "5f2d8c0e4b7a9361d5e8f0a2c4b6d8e1f3a5c7e9b1d3f5a7c9e1b3d5f7a9c1e3";
    fs::permissions(data / "session.token", fs::perms::owner_read | fs::perms::owner_write);
  }

  // Starts the program signed in with `report` as its one stored scan, and waits for the
  // overview's row of that scan: a button whose name begins with `row_name`.
  std::optional<PageElement> open_overview(const report::Report& report, std::string_view row_name);

  void screenshot(const std::string& name) {
    if (auto box = display_.find_window("Quarn Trovik")) {
      display_.capture(box->x, box->y, box->width, box->height).save_png(kScreenshots / name);
    }
  }

  VirtualDisplay display_;
  ProgramCopy copy_;
  std::unique_ptr<FakeHttpServer> account_;
  std::unique_ptr<StartedProgram> program_;
};

TEST_F(WindowTest, BootsToTheSignInGateKeepsItsMinimumSizeAndClosesWithExitZero) {
  FakeHttpServer account([](const ReceivedRequest& request) {
    if (request.method == "GET" && request.path() == "/app/status") {
      return http_answer(200, "OK", R"({"googleEnabled":true})");
    }
    return http_answer(404, "Not Found", "{}");
  });
  StartedProgram program(copy_.program().string(), {},
                         copy_.environment(display_.name(), account.base_url()),
                         copy_.root() / "out");
  ASSERT_TRUE(program.started());

  Picture picture;
  auto box = wait_for_gate(60s, &picture);
  picture.save_png(kScreenshots / "sign-in-1280x820.png");
  ASSERT_TRUE(box) << "the sign-in gate did not show; the program said:\n" << program.err();
  EXPECT_EQ(box->width, 1280);
  EXPECT_EQ(box->height, 820);
  // The page asked the account service for its status through the real command channel.
  bool asked = false;
  for (const ReceivedRequest& r : account.requests()) asked = asked || r.path() == "/app/status";
  EXPECT_TRUE(asked);

  // Smaller than the minimum is refused: the window manager stops at the minimum.
  display_.resize(box->id, 700, 400);
  auto small = wait_for_new_size(*box);
  ASSERT_TRUE(small) << "the window manager did not resize the window";
  EXPECT_EQ(small->width, 900);
  EXPECT_EQ(small->height, 600);
  Picture minimum;
  auto resized = wait_for_gate(20s, &minimum);
  minimum.save_png(kScreenshots / "sign-in-900x600.png");
  ASSERT_TRUE(resized);

  // The keyboard's focus goes round the gate's controls and never to a stop that marks nothing:
  // from Close, Tab comes back to "Sign in", and Shift+Tab from there to Close.
  auto focused_on = [](std::string_view name) {
    auto focused = [&] {
      return find_page_element("quarn_trovik", {"push button", name, false, "", true});
    };
    return wait_for(10s, focused).has_value();
  };
  display_.press_key("Tab");
  ASSERT_TRUE(focused_on("Sign in")) << "Tab did not reach \"Sign in\" first";
  for (int i = 0; i < 3; ++i) display_.press_key("Tab");
  ASSERT_TRUE(focused_on("Close")) << "three more Tabs did not reach Close";
  display_.press_key("Tab");
  EXPECT_TRUE(focused_on("Sign in")) << "Tab on Close did not come back to \"Sign in\"";
  display_.press_key("Shift_L+Tab");
  EXPECT_TRUE(focused_on("Close")) << "Shift+Tab on \"Sign in\" did not go to Close";

  std::optional<WindowBox> close = find_element("quarn_trovik", "push button", "Close");
  ASSERT_TRUE(close) << "the title bar shows no Close button";
  display_.click(close->x + close->width / 2, close->y + close->height / 2);
  auto code = program.wait(20s);
  ASSERT_TRUE(code) << "the program did not end after Close";
  EXPECT_EQ(*code, 0) << program.err();
}

// The account service of a signed-in user whose one stored scan the service holds already.
std::string signed_in_account(const ReceivedRequest& request) {
  const std::string path = request.path();
  if (path == "/app/status") return http_answer(200, "OK", R"({"googleEnabled":false})");
  if (path == "/app/session/me") {
    return http_answer(200, "OK",
                       R"({"id":7,"email":"ada@example.com","displayName":"Ada",)"
                       R"("provider":"local","avatarUrl":null})");
  }
  if (path == "/app/scans/keys") return http_answer(200, "OK", R"(["1750000000000"])");
  return http_answer(404, "Not Found", "{}");
}

constexpr std::string_view kProgram = "quarn_trovik";

// A file of a stored scan with what its table row shows.
report::FileMetrics scanned_file(std::string path, report::Severity severity, double risk_score,
                                 uint32_t changes) {
  report::FileMetrics file;
  file.path = std::move(path);
  file.severity = severity;
  file.risk_score = risk_score;
  file.changes = changes;
  return file;
}

std::optional<PageElement> WindowTest::open_overview(const report::Report& report,
                                                     std::string_view row_name) {
  store_signed_in(report);
  account_ = std::make_unique<FakeHttpServer>(signed_in_account);
  program_ = std::make_unique<StartedProgram>(
      copy_.program().string(), std::vector<std::string>{},
      copy_.environment(display_.name(), account_->base_url()), copy_.root() / "out");
  if (!program_->started()) return std::nullopt;
  return wait_for(60s, [&] {
    return find_page_element(kProgram, {"push button", row_name, true});
  });
}

// A stored scan of more than a megabyte, the size at which its answer reaches the page in parts,
// opened from the overview: the table has a row for every file from its first look; the whole
// report follows, with the first file's detail pane; and the last file, from the answer's last
// parts, reads as it was stored.
TEST_F(WindowTest, AStoredScanOfMegabytesOpensFromTheOverviewWithItsTable) {
  // Files of some ten kilobytes each: the answer comes in several parts while the table stays
  // short enough to scroll through.
  constexpr int kFiles = 160;
  report::Report report;
  report.repo_path = "/home/ada/src/gr\u00fc\u00dfe";
  report.head_branch = "main";
  for (int i = 0; i < kFiles; ++i) {
    // Characters beyond ASCII travel as escapes.
    report::FileMetrics file = scanned_file(
        "src/m\u00f6dule" + std::to_string(i) + "/f\u00fc\u00dfe_" + std::to_string(i) + ".c",
        i < 3 ? report::Severity::critical : report::Severity::high, 90.0 - i * 0.1, 400 - i);
    file.recommendations.assign(40, std::string(250, 'x') + " \u00e4");
    report.files.push_back(std::move(file));
  }
  ASSERT_GT(report::report_to_json(report).size(), std::size_t{1} << 20);

  // The overview, signed in, with the stored scan's row: a button whose text begins with the
  // repository's name.
  auto row = open_overview(report, "gr\u00fc\u00dfe ");
  screenshot("stored-scan-overview.png");
  ASSERT_TRUE(row) << "the overview never showed the stored scan; the program said:\n"
                   << program_->err();
  display_.click(row->box.x + row->box.width / 2, row->box.y + row->box.height / 2);

  // The table, with a row for each file (and its header) from the start.
  const std::string every_row = "rowcount=" + std::to_string(kFiles + 1);
  auto table = wait_for(60s, [&] {
    return find_page_element(kProgram, {"table", "Files", false, every_row});
  });
  screenshot("stored-scan-table.png");
  ASSERT_TRUE(table) << "the stored scan's table did not show; the program said:\n"
                     << program_->err();

  // The whole report: Export, which needs all of it, takes clicks; the first file's detail pane
  // is beside the table.
  auto exported = wait_for(60s, [&]() -> std::optional<PageElement> {
    auto found = find_page_element(kProgram, {"push button", "Export"});
    return found && found->enabled ? found : std::nullopt;
  });
  ASSERT_TRUE(exported) << "the whole report never arrived; the program said:\n" << program_->err();
  auto pane = wait_for(20s, [&] {
    return find_page_element(kProgram, {"landmark", "", false, "xml-roles=complementary"});
  });
  ASSERT_TRUE(pane);
  EXPECT_NE(pane->text.find(report.files[0].path), std::string::npos) << pane->text;
  EXPECT_TRUE(find_element(kProgram, "push button", "Analyse structure"));

  // The last file comes from the answer's last part: the keyboard walks the table down to it.
  auto first_row = find_page_element(kProgram, {"table row", "", false, "rowindex=2"});
  ASSERT_TRUE(first_row);
  display_.click(first_row->box.x + first_row->box.width / 2,
                 first_row->box.y + first_row->box.height / 2);
  // A loaded machine may drop key presses sent in a burst; a Down on the last row keeps it there,
  // so the walk goes on until the last row shows.
  for (int i = 1; i < kFiles; ++i) display_.press_key("Down");
  const std::string last_row = "rowindex=" + std::to_string(kFiles + 1);
  auto last = wait_for(60s, [&] {
    auto found = find_page_element(kProgram, {"table row", "", false, last_row});
    if (!found) display_.press_key("Down");
    return found;
  });
  screenshot("stored-scan-end.png");
  ASSERT_TRUE(last) << "the end of the table did not show the last file";
  // A name is drawn in parts (folder, start, end) so that a narrow column can cut between them;
  // assistive technology reads it whole, in one piece.
  EXPECT_NE(last->text.find(report.files.back().path), std::string::npos) << last->text;
}

// The table's keyboard row as assistive technology is told of it (the focused grid's active
// descendant), and its rank in the table.
std::optional<PageElement> keyboard_row() {
  return find_page_element(kProgram, {"table row", "", false, "", true});
}

int rank_of(const PageElement& row) {
  for (const std::string& attribute : row.attributes) {
    // The header is the table's first row.
    if (attribute.starts_with("rowindex=")) return std::stoi(attribute.substr(9)) - 1;
  }
  return 0;
}

// Whether a row is whole in the table's view, below its header (30 px).
bool in_view(const PageElement& row, const WindowBox& table) {
  return row.box.y >= table.y + 30 - 1 && row.box.y + row.box.height <= table.y + table.height + 1;
}

// The keys that move the table's keyboard row (End, Home, PageDown, PageUp) bring that row into
// view, at the window's first size and at its smallest, so that Enter opens a file the table
// shows. The table draws only the rows near its view: End and Home go where none is drawn.
TEST_F(WindowTest, EveryKeyThatMovesTheKeyboardRowBringsItIntoView) {
  // As many files as express's table has.
  constexpr int kFiles = 180;
  report::Report report;
  report.repo_path = "/home/ada/src/express";
  report.head_branch = "main";
  for (int i = 0; i < kFiles; ++i) {
    report.files.push_back(scanned_file("lib/file" + std::to_string(i) + ".js",
                                        report::Severity::medium, 60.0 - i * 0.1, 200 - i));
  }
  report.analyzed_commits = 6158;
  report.summary.critical = 2;
  report.summary.high = 3;
  report.summary.medium = 16;
  report.summary.low = 56;
  auto scan = open_overview(report, "express ");
  ASSERT_TRUE(scan) << "the overview never showed the stored scan; the program said:\n"
                    << program_->err();
  // The row's counts, told apart on the screen by their colours alone, are read by their
  // severities; the score says what it is. Then the time ("…w ago").
  const std::string counts = "2 critical, 3 high, 16 medium, 56 low";
  EXPECT_TRUE(scan->name.starts_with("express main " + counts + ", highest risk 60, "))
      << scan->name;
  EXPECT_TRUE(scan->name.ends_with(" ago")) << scan->name;
  // So does the head of the repository's card on the Scans tab, with its commits.
  auto scans_tab = find_element(kProgram, "push button", "Scans");
  ASSERT_TRUE(scans_tab);
  display_.click(scans_tab->x + scans_tab->width / 2, scans_tab->y + scans_tab->height / 2);
  // (The scan was of all files, not only the code.)
  auto card = wait_for(30s, [&] {
    return find_page_element(kProgram, {"push button", "express main all files", true});
  });
  ASSERT_TRUE(card) << "the Scans tab shows no card for the scan";
  EXPECT_TRUE(card->name.starts_with("express main all files /home/ada/src/express " + counts +
                                     ", first scan, highest risk 60, 6,158 commits, "))
      << card->name;
  auto overview_tab = find_element(kProgram, "push button", "Overview");
  ASSERT_TRUE(overview_tab);
  display_.click(overview_tab->x + overview_tab->width / 2,
                 overview_tab->y + overview_tab->height / 2);
  scan = wait_for(30s, [&] {
    return find_page_element(kProgram, {"push button", "express ", true});
  });
  ASSERT_TRUE(scan);
  display_.click(scan->box.x + scan->box.width / 2, scan->box.y + scan->box.height / 2);
  auto first_row = wait_for(60s, [&] {
    return find_page_element(kProgram, {"table row", "", false, "rowindex=2"});
  });
  ASSERT_TRUE(first_row) << "the stored scan's table did not show; the program said:\n"
                         << program_->err();
  // A click on a row gives the table the keyboard, on that row.
  display_.click(first_row->box.x + first_row->box.width / 2,
                 first_row->box.y + first_row->box.height / 2);
  // The click also opens the row's file beside the table: the keys are pressed once that is done
  // and the table holds the keyboard (one End was seen lost while the pane was still coming).
  auto clicked = wait_for(20s, [&]() -> std::optional<PageElement> {
    auto pane = find_page_element(kProgram, {"landmark", "", false, "xml-roles=complementary"});
    auto row = keyboard_row();
    return pane && pane->text.find("lib/file0.js") != std::string::npos && row && rank_of(*row) == 1
               ? row
               : std::nullopt;
  });
  ASSERT_TRUE(clicked) << "a click on the first row did not open its file and keep the keyboard";

  // Presses `key` and waits for the keyboard row to be whole in view with a rank `wanted` takes;
  // gives that rank, 0 when it never was (with what was seen then).
  auto press = [&](const char* key, const std::function<bool(int)>& wanted,
                   const std::string& shot) -> int {
    display_.press_key(key);
    std::optional<PageElement> row;
    std::optional<WindowBox> table;
    for (auto deadline = std::chrono::steady_clock::now() + 20s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
      row = keyboard_row();
      if (!row || !wanted(rank_of(*row))) continue;
      table = find_element(kProgram, "table", "Files");
      if (table && in_view(*row, *table)) return rank_of(*row);
    }
    screenshot(shot);
    ADD_FAILURE() << "after " << key << " at " << shot << ": "
                  << (row ? "row " + std::to_string(rank_of(*row)) + " at " +
                                std::to_string(row->box.y) + "+" + std::to_string(row->box.height)
                          : std::string("no keyboard row drawn"))
                  << (table ? ", the table at " + std::to_string(table->y) + "+" +
                                  std::to_string(table->height)
                            : std::string(", no table"));
    return 0;
  };
  auto is = [](int rank) { return [rank](int now) { return now == rank; }; };

  for (const char* size : {"1280x820", "900x600"}) {
    if (std::string_view(size) == "900x600") {
      auto box = display_.find_window("Quarn Trovik");
      ASSERT_TRUE(box);
      display_.resize(box->id, 900, 600);
      ASSERT_TRUE(wait_for_new_size(*box)) << "the window manager did not resize the window";
      // The smaller window keeps the keyboard row (the last, from End) in view, before any key.
      auto kept = wait_for(20s, [&]() -> std::optional<PageElement> {
        auto row = keyboard_row();
        auto table = find_element(kProgram, "table", "Files");
        return row && table && rank_of(*row) == kFiles && in_view(*row, *table) ? row
                                                                                : std::nullopt;
      });
      screenshot("keys-900x600-resized.png");
      EXPECT_TRUE(kept) << "the smaller window left the keyboard row out of view";
    }
    const std::string at = std::string("keys-") + size;
    ASSERT_EQ(press("End", is(kFiles), at + "-end.png"), kFiles);
    screenshot(at + "-end.png");
    ASSERT_EQ(press("Home", is(1), at + "-home.png"), 1);
    const int down = press(
        "Page_Down", [](int rank) { return rank > 1; }, at + "-pagedown.png");
    ASSERT_GT(down, 1);
    const int further = press(
        "Page_Down", [&](int rank) { return rank > down; }, at + "-pagedown2.png");
    ASSERT_GT(further, down);
    EXPECT_EQ(press("Page_Up", is(down), at + "-pageup.png"), down);
    ASSERT_EQ(press("End", is(kFiles), at + "-end2.png"), kFiles);
  }

  // Enter opens the file the table shows.
  display_.press_key("Return");
  auto pane = wait_for(20s, [&]() -> std::optional<PageElement> {
    auto found = find_page_element(kProgram, {"landmark", "", false, "xml-roles=complementary"});
    return found && found->text.find("lib/file179.js") != std::string::npos ? found : std::nullopt;
  });
  EXPECT_TRUE(pane) << "Enter on the last row did not open its file";
}

// The left edge of the overview row's branch chip: the first column of the row's middle band
// drawn in a line taller than any letter (the chip's border); none when there is none.
std::optional<int> chip_left_edge(const Picture& row) {
  const uint32_t background = row.at(1, row.height / 2);
  auto differs = [&](uint32_t p) {
    for (int shift : {16, 8, 0}) {
      if (std::abs(int((p >> shift) & 0xff) - int((background >> shift) & 0xff)) > 12) return true;
    }
    return false;
  };
  for (int x = 0; x < row.width / 2; ++x) {
    int run = 0;
    for (int y = 0; y < row.height; ++y) {
      run = differs(row.at(x, y)) ? run + 1 : 0;
      if (run >= 13) return x;
    }
  }
  return std::nullopt;
}

// A click on the overview row's branch chip with its tooltip showing, whose hand moves the
// pointer a pixel while the button is down: the report it opens shows no tooltip of the chip
// under the still pointer, and back on the overview the chip's tooltip shows again.
TEST_F(WindowTest, TheBranchChipsTooltipDoesNotStayOverTheReportItsClickOpened) {
  report::Report report;
  report.repo_path = "/home/ada/src/r";
  report.head_branch = "feature/a-branch-name-longer-than-its-chip";
  for (const char* path : {"a.c", "b.c"}) {
    report.files.push_back(scanned_file(path, report::Severity::high, 60.0, 5));
  }
  auto row = open_overview(report, "r ");
  ASSERT_TRUE(row) << "the overview never showed the stored scan; the program said:\n"
                   << program_->err();
  std::optional<int> chip =
      chip_left_edge(display_.capture(row->box.x, row->box.y, row->box.width, row->box.height));
  ASSERT_TRUE(chip) << "no branch chip in the overview's row";
  const int x = row->box.x + *chip + 20, y = row->box.y + row->box.height / 2;
  auto hover_chip = [&] {
    display_.move_pointer(x - 1, y);
    display_.move_pointer(x, y);
    return wait_for(20s, [&] { return display_.tooltip(); });
  };
  ASSERT_TRUE(hover_chip()) << "the chip's tooltip never showed";
  screenshot("tooltip-overview.png");

  display_.press_button();
  std::this_thread::sleep_for(50ms);
  display_.move_pointer(x + 1, y);
  std::this_thread::sleep_for(50ms);
  display_.release_button();
  ASSERT_TRUE(wait_for(30s, [&] {
    return find_page_element(kProgram, {"table", "Files"});
  })) << "the click did not open the report";
  // A tooltip comes within a second: GTK's delay before it shows one.
  std::optional<WindowBox> tip = wait_for(2s, [&] { return display_.tooltip(); });
  screenshot("tooltip-report.png");
  EXPECT_FALSE(tip) << "a tooltip shows over the report at " << tip->x << "," << tip->y;

  auto overview = find_element(kProgram, "push button", "Overview");
  ASSERT_TRUE(overview);
  display_.click(overview->x + overview->width / 2, overview->y + overview->height / 2);
  ASSERT_TRUE(wait_for(30s, [&] {
    return find_page_element(kProgram, {"push button", "r ", true});
  }));
  EXPECT_TRUE(hover_chip()) << "the chip's tooltip did not show again on the overview";
}

TEST(WindowMode, WithoutADisplayEndsWith101AndSaysWhy) {
  ProgramCopy copy;
  StartedProgram program(copy.program().string(), {}, copy.environment("", "http://quarn.invalid"),
                         copy.root() / "out");
  auto code = program.wait(30s);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 101);
  EXPECT_NE(program.err().find("there is no display to open the window on"), std::string::npos)
      << program.err();
}

}  // namespace
}  // namespace quarn::test
