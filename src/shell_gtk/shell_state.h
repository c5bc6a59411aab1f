#pragma once
// What the parts of the GTK shell share. Everything here is touched on the main thread only,
// except what the comments say.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/answer_parts.h"
#include "shell/app_context.h"
#include "shell/app_handle.h"
#include "shell/builder.h"
#include "shell/page_bridge.h"

namespace quarn::shell_gtk::detail {

// The custom URI scheme the page is served from, and the page's origin.
inline constexpr const char* kScheme = "quarn";
inline constexpr std::string_view kOrigin = "quarn://app";
inline constexpr const char* kStartPage = "quarn://app/index.html";

// Whether `uri` is a page the program serves itself.
bool is_own_page(const char* uri);

struct PointerPress {
  bool valid = false;
  guint button = 0;
  gint x_root = 0;
  gint y_root = 0;
  guint32 time = 0;
};

struct Shell {
  // Set by the builder, read-only once built (shared with the handle on any thread).
  std::shared_ptr<const shell::AppContext> context;
  std::shared_ptr<shell::ManagedState> state = std::make_shared<shell::ManagedState>();
  std::vector<shell::PluginKind> plugins;
  shell::SetupHook setup;
  shell::CommandHandler handler;

  std::weak_ptr<Shell> self;
  std::shared_ptr<shell::AppHandle> handle;
  std::unique_ptr<shell::PageBridge> bridge;
  shell::AnswerParts answer_parts;  // long answers the page takes in parts
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  PointerPress last_press;      // the last button press on the page, to start a move from
  bool cursor_in_band = false;  // the resize cursor is shown along an edge
  int page_width = -1;          // the page's size as last announced
  int page_height = -1;
  GdkWindowState window_state = GdkWindowState(0);
  // Toggle requests that answer once the window manager has changed the state.
  std::vector<shell::Reply> pending_toggles;
  // The page's commands wait here, in their order, until the setup hook has returned.
  bool setup_returned = false;
  std::vector<std::function<void()>> held_commands;
  int exit_code = 0;
  std::atomic<bool> restart{false};
};

// Runs `task` on the main loop: at once when called there, otherwise queued.
void on_main(std::function<void()> task);

// The page's own dark background, which the window shows from its first frame on.
inline constexpr const char* kPageBackground = "#0a0a0a";

// Creates the window and its web view from the context's window "main" and shows it. Fails when
// the context lists no window to create at start.
Status open_main_window(const std::shared_ptr<Shell>& shell);

// Pushes an event to the page when the page listens to it (main thread).
void push_event(Shell& shell, const std::string& name, const std::string& payload_json);

// The shell's own operations the page may call, by key.
shell::ShellOperations window_operations(const std::shared_ptr<Shell>& shell);
shell::ShellOperations dialog_operations(const std::shared_ptr<Shell>& shell);
shell::ShellOperations opener_operations();

// Hands an address to the system's default handler.
Status launch_uri(const std::string& uri);

}  // namespace quarn::shell_gtk::detail
