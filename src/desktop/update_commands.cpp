#include "desktop/update_commands.h"

#include "report/command_records.h"

namespace quarn::desktop {

Result<std::string> check_for_update(const shell::AppHandle& app) {
  report::UpdateStatus status;
  status.current_version = app.context().package.version.text();
  status.configured = false;
  return report::update_status_to_json(status);
}

Result<std::string> install_update(shell::AppHandle&) {
  return err("This build has no updater configured.");
}

}  // namespace quarn::desktop
