#pragma once
// check_for_update and install_update. This build carries no updater: the commands answer as a
// build without one does. The updater reads `UpdaterConfigured` when it arrives.
#include <string>

#include "common/result.h"
#include "shell/app_handle.h"

namespace quarn::desktop {

// Managed state: whether the application context's plug-in settings hold an "updater" entry.
// Registered once before the application is built, never changed afterwards.
struct UpdaterConfigured {
  bool value = false;
};

// UpdateStatus as JSON text; never an error.
Result<std::string> check_for_update(const shell::AppHandle& app);
// Never answers on success: the program restarts. Otherwise the error text.
Result<std::string> install_update(shell::AppHandle& app);

}  // namespace quarn::desktop
