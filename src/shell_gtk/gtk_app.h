#pragma once
// The shell with a real window: GTK 3 and WebKitGTK. The window is frameless (the page draws
// its own title bar), loads the embedded page from the app's own URI scheme, takes the page's
// messages through a script-message handler with reply and pushes events by calling a function
// of the page with the event's name and payload as arguments.
#include <memory>
#include <vector>

#include "shell/builder.h"

namespace quarn::shell_gtk {

namespace detail {
struct Shell;
}

class GtkApp final : public shell::App {
 public:
  explicit GtkApp(std::shared_ptr<detail::Shell> shell);
  ~GtkApp() override;
  // Opens the window, runs the setup hook once the window exists, then the event loop. Returns 0
  // after the window was closed, 101 when the window or the setup failed; after a restart
  // request the program is started anew in place of this process.
  int run() override;

 private:
  std::shared_ptr<detail::Shell> shell_;
};

class GtkAppBuilder final : public shell::AppBuilder {
 public:
  GtkAppBuilder();
  ~GtkAppBuilder() override;

  void register_plugin(shell::PluginKind kind) override;
  void set_setup(shell::SetupHook hook) override;
  void set_command_handler(shell::CommandHandler handler) override;
  // Fails when there is no display to open the window on.
  Result<std::unique_ptr<shell::App>> build(shell::AppContext context) override;

 protected:
  void manage_value(std::type_index type, std::shared_ptr<const void> value) override;

 private:
  std::shared_ptr<detail::Shell> shell_;
};

}  // namespace quarn::shell_gtk
