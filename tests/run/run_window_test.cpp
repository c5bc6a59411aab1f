// scripts/run on a display, as a new user meets it on a fresh machine: an empty home folder, the
// window comes up, the local account service (started by the desktop program itself) answers,
// the browser sign-in of the desktop program is approved by a scripted browser, an analysis of
// a repository is uploaded to the account service, and closing the window ends the run and
// stops what it started.
#include <gmock/gmock.h>

#include <fstream>
#include <functional>
#include <thread>

#include "json/read.h"
#include "run_home.h"
#include "test_http_client.h"

namespace quarn::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr uint32_t kLogoRed = 0xe5484d;  // the title bar logo's red cell
constexpr uint32_t kLight = 0xededed;    // the "Sign in" button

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

// Waits until `done` holds for a capture of the window; the last capture is saved either way.
bool wait_for_picture(VirtualDisplay& display, const WindowBox& window, const std::string& name,
                      const std::function<bool(const Picture&)>& done) {
  Picture picture;
  bool reached = false;
  for (auto deadline = std::chrono::steady_clock::now() + 60s;
       !reached && std::chrono::steady_clock::now() < deadline;) {
    picture = display.capture(window.x, window.y, window.width, window.height);
    reached = done(picture);
    if (!reached) std::this_thread::sleep_for(200ms);
  }
  picture.save_png(kScreenshots / (name + ".png"));
  return reached;
}

TEST(RunWindow, FreshHomeWindowServiceSignInAndUpload) {
  VirtualDisplay display;
  ASSERT_TRUE(display.ok()) << display.error();
  RunHome home;
  const fs::path repo = make_awkward_repository(home.root());
  const fs::path opened = install_scripted_browser(home);

  auto run = home.start({}, {"DISPLAY=" + display.name()});
  std::optional<WindowBox> window;
  for (auto deadline = std::chrono::steady_clock::now() + 180s;
       !window && std::chrono::steady_clock::now() < deadline && run->running();) {
    window = display.find_window("Quarn Trovik");
    if (!window) std::this_thread::sleep_for(200ms);
  }
  ASSERT_TRUE(window) << "no window; the run said:\n"
                      << file_text(run->output_dir() / "stdout.txt") << run->err();
  // The sign-in gate, with its light "Sign in" button in the middle of the page.
  const int centre = window->width / 2;
  auto sign_in_button = [&](const Picture& p) {
    return p.count(kLight, centre - 100, 0, centre + 100, p.height) > 200 * 25;
  };
  ASSERT_TRUE(wait_for_picture(display, *window, "1-sign-in-gate", [&](const Picture& p) {
    return p.count(kLogoRed, 10, 8, 34, 32) >= 6 && sign_in_button(p);
  }));

  // The desktop program started the local account service on the run's port.
  HttpResult status = http_call({.url = home.base_url() + "/app/status"});
  EXPECT_EQ(status.status, 200) << status.error;
  EXPECT_THAT(status.body, HasSubstr("googleEnabled"));

  // "Sign in" opens the browser at the service's sign-in page; the browser registers there and
  // the window, polling, signs in.
  Picture gate = display.capture(window->x, window->y, window->width, window->height);
  int button_y = 0;
  for (int y = 0; y < gate.height && button_y == 0; ++y)
    if (gate.count(kLight, centre - 100, y, centre + 100, y + 1) > 150) button_y = y + 15;
  display.click(window->x + centre, window->y + button_y);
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
  // The gate has given way to the program, with its bottom bar and the light "Open repository"
  // button in its middle.
  EXPECT_TRUE(wait_for_picture(display, *window, "2-signed-in", [&](const Picture& p) {
    return p.count(kLight, centre - 70, p.height - 48, centre + 70, p.height - 8) > 100 * 25;
  })) << "the window still shows the sign-in gate";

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
  display.click(window->x + window->width - 23, window->y + 20);
  Finished ended = home.finish(*run, 60s);
  ASSERT_EQ(ended.code, 0) << ended.out << ended.err;
  EXPECT_THAT(ended.out, HasSubstr("run: stopped quarn-server"));
  EXPECT_THAT(ended.out, HasSubstr("run: stopped mariadb"));
  EXPECT_FALSE(port_answers(home.port()));
  EXPECT_EQ(home.mariadb_processes(), std::vector<int>{});
}

}  // namespace
}  // namespace quarn::test
