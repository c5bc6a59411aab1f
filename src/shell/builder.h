#pragma once
// Building and running the application: the program registers plug-ins, managed state, a setup
// hook and a command handler on a builder, builds the application from the context, and hands
// the main thread to its event loop.
#include <functional>
#include <memory>
#include <string_view>
#include <typeindex>

#include "common/result.h"
#include "shell/app_context.h"
#include "shell/app_handle.h"
#include "shell/command.h"

namespace quarn::shell {

// The shell's plug-ins, each with its default settings; the updater takes its feed address and
// key from the context's "updater" plug-in settings.
enum class PluginKind { opener, dialog, updater };
std::string_view plugin_name(PluginKind kind);

// Runs once on the main thread after the window exists; the loop dispatches no command before it
// returns. A failure ends the program.
using SetupHook = std::function<Status(AppHandle&)>;

class App {
 public:
  virtual ~App() = default;
  // Creates the windows the context lists for creation at start, calls the setup hook, then runs
  // the event loop on the calling thread until the last window closes or a restart is requested.
  // Returns the process exit code: 0 after a close, 101 when a window cannot be created. Work still
  // running on other threads is not waited for.
  virtual int run() = 0;
};

class AppBuilder {
 public:
  virtual ~AppBuilder() = default;

  virtual void register_plugin(PluginKind kind) = 0;
  template <class T>
  void manage(T value) {
    manage_value(typeid(T), std::make_shared<const T>(std::move(value)));
  }
  virtual void set_setup(SetupHook hook) = 0;
  virtual void set_command_handler(CommandHandler handler) = 0;
  // Fails with an error text rather than stopping the process.
  virtual Result<std::unique_ptr<App>> build(AppContext context) = 0;

 protected:
  virtual void manage_value(std::type_index type, std::shared_ptr<const void> value) = 0;
};

}  // namespace quarn::shell
