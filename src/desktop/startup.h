#pragma once
// The program's start: the application context on a thread with an 8 MiB stack, the plug-ins
// (the updater only when the context configures one), the managed `UpdaterConfigured`, the setup
// hook and the command dispatcher, then the shell's event loop.
#include <functional>
#include <memory>
#include <ostream>

#include "desktop/dispatcher.h"
#include "shell/builder.h"

namespace quarn::desktop {

inline constexpr size_t kContextThreadStack = 8u << 20;
inline constexpr int kExitFailure = 101;

struct StartupParts {
  // Runs on the context thread; an exception is a failed creation.
  std::function<shell::AppContext()> create_context;
  std::function<std::unique_ptr<shell::AppBuilder>()> create_builder;
  DesktopServices services;
};

// Exactly the key "updater", compared byte for byte.
bool has_updater_entry(const shell::AppContext& context);

// The setup hook: closes an existing application-data folder to other users and starts the local
// account server when one is needed. Never fails.
Status setup_app(shell::AppHandle& app, AccountCommands& account);

// Every start-up step in order; returns the process exit code (0 after the window closed, 101 on
// a failed start, with its message on `errors`).
int start(StartupParts parts, std::ostream& errors);

}  // namespace quarn::desktop
