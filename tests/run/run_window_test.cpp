// scripts/run on a display, as a new user meets it on a fresh machine: an empty home folder, the
// window comes up, the local account service (started by the desktop program itself) answers,
// the browser sign-in of the desktop program is approved by a scripted browser, an analysis of
// a repository is uploaded to the account service, and closing the window ends the run and
// stops what it started. What the test clicks and waits for it finds in the page as assistive
// technology does (its buttons by role and name), not by colours or places on the screen.
#include <gmock/gmock.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <thread>

#include "json/read.h"
#include "page_elements.h"
#include "run_home.h"
#include "test_http_client.h"

namespace quarn::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

const fs::path kScreenshots = QUARN_SCREENSHOT_DIR;

// Debian's chromium as the user's browser (tests/run/browser/scripted_browser.mjs).
Finished scripted_browser(RunHome& home, std::vector<std::string> args) {
  args.insert(args.begin(), QUARN_BROWSER_SCRIPT);
  StartedProgram node("node", args, home.environment(), home.root() / ("browser-" + args[1]));
  return home.finish(node, 120s);
}

// The user's default web browser, as the desktop finds it (a handler of http and https
// addresses in the home folder): it notes each address it is asked to open.
fs::path install_scripted_browser(const RunHome& home) {
  const fs::path program = home.root() / "scripted-browser";
  const fs::path opened = home.root() / "browser-opened.txt";
  std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
  fs::permissions(program, fs::perms::owner_all);
  fs::create_directories(home.home() / ".local/share/applications");
  std::ofstream(home.home() / ".local/share/applications/scripted-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Scripted browser\nExec=" << program.string()
      << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n";
  fs::create_directories(home.home() / ".config");
  std::ofstream(home.home() / ".config/mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/http=scripted-browser.desktop\n"
         "x-scheme-handler/https=scripted-browser.desktop\n";
  return opened;
}

// Waits until the window shows the button of this name, and returns where it is; a picture of
// the window is saved either way.
std::optional<WindowBox> wait_for_button(VirtualDisplay& display, const WindowBox& window,
                                         const std::string& button, const std::string& picture) {
  std::optional<WindowBox> found;
  for (auto deadline = std::chrono::steady_clock::now() + 60s;
       !found && std::chrono::steady_clock::now() < deadline;) {
    found = find_element("quarn_trovik", "push button", button);
    if (!found) std::this_thread::sleep_for(200ms);
  }
  display.capture(window.x, window.y, window.width, window.height)
      .save_png(kScreenshots / (picture + ".png"));
  return found;
}

void click_middle(VirtualDisplay& display, const WindowBox& box) {
  display.click(box.x + box.width / 2, box.y + box.height / 2);
}

// The services' logs go with the home folder: a failed test shows them, so a server that ended
// on its own is told apart from one that was never asked.
struct LogsOnFailure {
  const RunHome& home;
  ~LogsOnFailure() {
    if (!::testing::Test::HasFailure()) return;
    for (const fs::path& log :
         {home.data() / "quarn-server.log", home.data() / "mariadb/server.log"})
      std::cout << "--- " << log.string() << ":\n" << file_text(log) << "---\n";
  }
};

TEST(RunWindow, FreshHomeWindowServiceSignInAndUpload) {
  VirtualDisplay display;
  ASSERT_TRUE(display.ok()) << display.error();
  std::vector<std::string> environment = bus_environment();
  ASSERT_FALSE(environment.empty()) << accessibility_error();
  environment.push_back("DISPLAY=" + display.name());
  environment.push_back("NO_AT_BRIDGE=0");
  RunHome home;
  LogsOnFailure logs{home};
  const fs::path repo = make_awkward_repository(home.root());
  const fs::path opened = install_scripted_browser(home);

  auto run = home.start({}, environment);
  std::optional<WindowBox> window;
  for (auto deadline = std::chrono::steady_clock::now() + 180s;
       !window && std::chrono::steady_clock::now() < deadline && run->running();) {
    window = display.find_window("Quarn Trovik");
    if (!window) std::this_thread::sleep_for(200ms);
  }
  ASSERT_TRUE(window) << "no window; the run said:\n"
                      << file_text(run->output_dir() / "stdout.txt") << run->err();
  // The sign-in gate.
  std::optional<WindowBox> sign_in = wait_for_button(display, *window, "Sign in", "1-sign-in-gate");
  ASSERT_TRUE(sign_in) << "the sign-in gate did not show";

  // The desktop program started the local account service on the run's port.
  HttpResult status = http_call({.url = home.base_url() + "/app/status"});
  EXPECT_EQ(status.status, 200) << status.error;
  EXPECT_THAT(status.body, HasSubstr("googleEnabled"));

  // "Sign in" opens the browser at the service's sign-in page; the browser registers there and
  // the window, polling, signs in.
  click_middle(display, *sign_in);
  std::string url;
  for (auto deadline = std::chrono::steady_clock::now() + 30s;
       url.empty() && std::chrono::steady_clock::now() < deadline;) {
    std::string text = file_text(opened);
    url = text.substr(0, text.find('\n'));
    if (url.empty()) std::this_thread::sleep_for(100ms);
  }
  const std::string login_page = home.base_url() + "/login?state=";
  ASSERT_TRUE(url.starts_with(login_page)) << "the browser was asked for: " << url;
  const fs::path cookies = home.root() / "browser-cookies.json";
  Finished browser = scripted_browser(
      home, {"sign-in", url, "Ada", "ada@example.org", "correct horse staple", cookies.string(),
             (kScreenshots / "3-browser-signed-in.png").string()});
  ASSERT_EQ(browser.code, 0) << browser.err;
  EXPECT_EQ(browser.out, "Signed in as Ada\n");
  // The window's poll stores the session; the command mode of the same program sees it.
  std::string failure;
  std::optional<std::string> user;
  for (auto deadline = std::chrono::steady_clock::now() + 60s;
       std::chrono::steady_clock::now() < deadline;) {
    user = home.command("auth_current_user", "{}", &failure);
    if (!user || *user != "null") break;
    std::this_thread::sleep_for(500ms);
  }
  ASSERT_TRUE(user) << failure;
  EXPECT_THAT(*user, HasSubstr(R"("email":"ada@example.org")"));
  // The gate has given way to the program, with its "Open repository" button.
  EXPECT_TRUE(wait_for_button(display, *window, "Open repository", "2-signed-in"))
      << "the window still shows the sign-in gate";

  // An analysis by the signed-in user reaches the account service before it answers.
  const std::string path_json = json::to_json(json::Value(repo.string()));
  ASSERT_TRUE(home.command("analyze_repo", R"({"path":)" + path_json + "}", &failure)) << failure;
  auto scans = home.command("list_scans", "{}", &failure);
  ASSERT_TRUE(scans) << failure;
  auto entries = json::parse(*scans);
  ASSERT_TRUE(entries.ok() && entries->is_array() && entries->as_array().size() == 1) << *scans;
  const std::string id = entries->as_array()[0].find("id")->as_string();
  // The website lists it for the same user in the same browser.
  Finished listed = scripted_browser(home, {"scans", home.base_url(), cookies.string(),
                                            (kScreenshots / "4-website-scans.png").string()});
  ASSERT_EQ(listed.code, 0) << listed.err;
  EXPECT_EQ(listed.out, id + "\n");
  EXPECT_EQ(home.query("SELECT scan_key FROM scans"), std::vector<std::string>{id});

  // While the window is open, --stop leaves the run's services alone.
  Finished refused = home.run({"--stop"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_THAT(refused.err, HasSubstr("another scripts/run is still running"));
  EXPECT_TRUE(port_answers(home.port()));

  // Closing the window ends the run, which stops the server and the database it started.
  std::optional<WindowBox> close = find_element("quarn_trovik", "push button", "Close");
  ASSERT_TRUE(close) << "the title bar shows no Close button";
  click_middle(display, *close);
  Finished ended = home.finish(*run, 60s);
  ASSERT_EQ(ended.code, 0) << ended.out << ended.err;
  EXPECT_THAT(ended.out, HasSubstr("run: stopped quarn-server"));
  EXPECT_THAT(ended.out, HasSubstr("run: stopped mariadb"));
  EXPECT_FALSE(port_answers(home.port()));
  EXPECT_EQ(home.mariadb_processes(), std::vector<int>{});
}

}  // namespace
}  // namespace quarn::test
