// The window's start, as a person sees it on a virtual display, while the setup hook (the local
// account server start, which may wait seconds for a server) is held open by a stand-in that
// never returns on its own: the page is painted meanwhile, in its own dark background, and none of
// its commands reaches the program before the hook has returned. The "Sign in" button is found as
// assistive technology finds it, in this program's own window.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "context/application_context.h"
#include "embedded_assets/embedded_assets.h"
#include "page_elements.h"
#include "page_look.h"
#include "shell_gtk/gtk_app.h"
#include "temp/temp_folder.h"
#include "virtual_display.h"

// The web engine keeps its memory until the process ends; it is not ours to account for.
extern "C" int __lsan_is_turned_off() { return 1; }

namespace quarn::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kScreenshots = QUARN_SCREENSHOT_DIR;

// What the stand-in dispatcher saw: each command's name, and whether the hook had been released
// when the command was dispatched.
struct Dispatched {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::string, bool>> calls;
};

// The answers the page needs to come to its sign-in gate.
std::string stand_in_answer(const std::string& command) {
  if (command == "list_scans") return "[]";
  if (command == "auth_status") return R"({"available":true,"reason":"","googleEnabled":false})";
  return "null";
}

// Waits until `done` holds for a picture of the whole window; the last one is saved either way.
bool wait_for_window_picture(test::VirtualDisplay& display, const std::string& name,
                             const std::function<bool(const test::Picture&)>& done) {
  test::Picture picture;
  bool reached = false;
  for (auto deadline = std::chrono::steady_clock::now() + 60s;
       !reached && std::chrono::steady_clock::now() < deadline;) {
    if (auto box = display.find_window("Quarn Trovik")) {
      picture = display.capture(box->x, box->y, box->width, box->height);
      reached = done(picture);
    }
    if (!reached) std::this_thread::sleep_for(50ms);
  }
  picture.save_png(kScreenshots / (name + ".png"));
  return reached;
}

// Whether the page shows its sign-in gate's "Sign in" button, in this program's window.
bool shows_sign_in_button() {
  const char* program = g_get_prgname();
  return program != nullptr && test::find_element(program, "push button", "Sign in").has_value();
}

TEST(WindowStart, ThePageShowsWhileTheSetupHoldsAndItsCommandsWaitForIt) {
  test::VirtualDisplay display;
  ASSERT_TRUE(display.ok()) << display.error();
  const test::TempFolder home_folder("start", QUARN_TEST_WORK_DIR);
  const fs::path& home = home_folder.path();
  ::setenv("DISPLAY", display.name().c_str(), 1);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  // The window joins the tests' accessibility bus, which this starts.
  ASSERT_TRUE(test::accessibility_error().empty()) << test::accessibility_error();

  std::mutex hold_mutex;
  std::condition_variable hold_changed;
  bool released = false;
  std::atomic<bool> hook_returned{false};
  Dispatched dispatched;

  shell_gtk::GtkAppBuilder builder;
  builder.set_setup([&](AppHandle&) -> Status {
    std::unique_lock lock(hold_mutex);
    hold_changed.wait(lock, [&] { return released; });
    hook_returned = true;
    return {};
  });
  builder.set_command_handler([&](CommandCall& call) {
    {
      std::lock_guard lock(dispatched.mutex);
      dispatched.calls.emplace_back(call.name, hook_returned.load());
    }
    dispatched.changed.notify_all();
    call.reply.ok(stand_in_answer(call.name));
    return true;
  });
  auto app = builder.build(app_context::create_application_context(
      app_embedded_assets::embedded_asset_table(), app_embedded_assets::embedded_window_icon()));
  ASSERT_TRUE(app.ok()) << app.error();

  // A person looks at the screen while the program's loop runs on this thread.
  bool logo_while_held = false, gate_while_held = true, commands_while_held = true;
  bool answered_after = false, gate_after = false;
  std::thread person([&] {
    // The page's logo on its own dark background, not the theme's light window colour.
    logo_while_held = wait_for_window_picture(display, "start-held", test::shows_page);
    gate_while_held = shows_sign_in_button();
    {
      std::lock_guard lock(dispatched.mutex);
      commands_while_held = !dispatched.calls.empty();
    }
    {
      std::lock_guard lock(hold_mutex);
      released = true;
    }
    hold_changed.notify_all();
    {
      std::unique_lock lock(dispatched.mutex);
      answered_after =
          dispatched.changed.wait_for(lock, 60s, [&] { return !dispatched.calls.empty(); });
    }
    gate_after = wait_for_window_picture(
        display, "start-released", [](const test::Picture&) { return shows_sign_in_button(); });
    g_idle_add(
        [](gpointer) -> gboolean {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        nullptr);
  });
  int code = (*app)->run();
  person.join();

  EXPECT_EQ(code, 0);
  EXPECT_TRUE(logo_while_held) << "the page's logo did not show while the setup hook was held";
  EXPECT_FALSE(gate_while_held) << "the page had its answers while the setup hook was held";
  EXPECT_FALSE(commands_while_held) << "a command was dispatched while the setup hook was held";
  EXPECT_TRUE(answered_after) << "no command was dispatched after the setup hook returned";
  EXPECT_TRUE(gate_after) << "the page did not come to its sign-in gate";
  std::lock_guard lock(dispatched.mutex);
  ASSERT_FALSE(dispatched.calls.empty());
  for (const auto& [name, after_hook] : dispatched.calls) {
    EXPECT_TRUE(after_hook) << name << " was dispatched before the setup hook returned";
  }
}

}  // namespace
}  // namespace quarn::shell
