// The real quarn_trovik with its window on a virtual display: it boots to the sign-in gate
// against a stand-in account service on loopback, shows the page's title bar and logo, keeps its
// minimum size, and ends with exit code 0 when its Close button is clicked. Without a display,
// the window mode ends with 101 and says why.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "http_client/fake_http_server.h"
#include "temp/temp_folder.h"
#include "virtual_display.h"

namespace quarn::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uint32_t kBase = 0x0a0a0a;      // title bar and page background
constexpr uint32_t kLine = 0x262626;      // the title bar's bottom border
constexpr uint32_t kCritical = 0xe5484d;  // the logo's red cell
constexpr uint32_t kLight = 0xededed;     // the "Sign in" button

const fs::path kScreenshots = QUARN_SCREENSHOT_DIR;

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
        "NO_AT_BRIDGE=1",
        // The program ends with _Exit; the web engine's memory is not ours to account for.
        "ASAN_OPTIONS=detect_leaks=0",
    };
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    if (const char* ubsan = std::getenv("UBSAN_OPTIONS"))
      env.push_back(std::string("UBSAN_OPTIONS=") + ubsan);
    return env;
  }

 private:
  // Beside the build, so the program can be linked rather than copied.
  quarn::test::TempFolder folder_{"window", QUARN_TEST_WORK_DIR};
  fs::path root_ = folder_.path();
};

// The sign-in gate is drawn once the title bar carries the logo with its red cell and the
// "Sign in" button stands in the middle of the page.
bool shows_sign_in_gate(const Picture& p) {
  bool title_bar = p.count(kBase, 200, 5, p.width - 200, 35) > (p.width - 400) * 25 &&
                   p.count(kLine, 0, 39, p.width, 40) > p.width * 9 / 10;
  bool logo = p.count(kCritical, 10, 8, 34, 32) >= 6;
  bool button = p.count(kLight, p.width / 2 - 100, 0, p.width / 2 + 100, p.height) > 200 * 25;
  return title_bar && logo && button;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(display_.ok()) << display_.error(); }

  // Waits for the window and then for the page to show the gate; the last picture is kept.
  std::optional<WindowBox> wait_for_gate(std::chrono::seconds limit, Picture* last) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto box = display_.find_window("Quarn Trovik")) {
        *last = display_.capture(box->x, box->y, box->width, box->height);
        if (shows_sign_in_gate(*last)) return box;
      }
      std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
  }

  VirtualDisplay display_;
  ProgramCopy copy_;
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

  // Smaller than the minimum is refused; the minimum itself is taken.
  display_.resize(box->id, 700, 400);
  std::this_thread::sleep_for(1s);
  auto small = display_.find_window("Quarn Trovik");
  ASSERT_TRUE(small);
  EXPECT_GE(small->width, 900);
  EXPECT_GE(small->height, 600);
  display_.resize(box->id, 900, 600);
  Picture minimum;
  auto resized = wait_for_gate(20s, &minimum);
  minimum.save_png(kScreenshots / "sign-in-900x600.png");
  ASSERT_TRUE(resized);
  EXPECT_EQ(resized->width, 900);
  EXPECT_EQ(resized->height, 600);

  // The Close button sits at the right end of the title bar: 46 px wide, 40 px high.
  display_.click(resized->x + resized->width - 23, resized->y + 20);
  auto code = program.wait(20s);
  ASSERT_TRUE(code) << "the program did not end after Close";
  EXPECT_EQ(*code, 0) << program.err();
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
