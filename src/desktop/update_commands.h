#pragma once
// check_for_update and install_update: each call builds its own updater from the application
// context's "updater" settings, asks the feed afresh, and keeps nothing afterwards.
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "common/result.h"
#include "shell/app_handle.h"
#include "shell_updater/updater.h"

namespace quarn::desktop {

// Managed state: whether the application context's plug-in settings hold an "updater" entry.
// Registered once before the application is built, never changed afterwards.
struct UpdaterConfigured {
  bool value = false;
};

// Where the update commands act beyond the application handle.
struct UpdateSetup {
  // The file an install replaces; none: the running program's own file.
  std::optional<std::filesystem::path> program_file;
  // Receives the lines of a failed check ("updater unavailable: ...", "update check failed: ...")
  // and, where the shell cannot restart the program, the line saying what was installed.
  std::ostream* diagnostics = &std::cerr;
  shell_updater::DownloadLimits download_limits;
};

enum class Installed {
  restarting,  // the shell restarts the program: the call is never answered
  next_start,  // the shell cannot restart (the command mode): the next start runs the update
};

// UpdateStatus as JSON text; never an error: a check that could not be made says why in its
// `error`.
Result<std::string> check_for_update(const shell::AppHandle& app, const UpdateSetup& setup);

// Checks again, downloads, verifies and installs the offered update, then asks the shell to
// restart the program. Where the shell cannot, says on `diagnostics` what was installed and that
// the next start runs it. Otherwise the error text for the page.
Result<Installed> install_update(shell::AppHandle& app, const UpdateSetup& setup);

}  // namespace quarn::desktop
