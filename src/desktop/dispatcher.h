#pragma once
// The one entry of the page's commands: exact name matching, argument reading, and the split
// between commands answered at once on the main thread and commands run as tasks of the runtime.
#include <memory>
#include <string_view>
#include <vector>

#include "desktop/account_commands.h"
#include "desktop/analysis_commands.h"
#include "desktop/task_pool.h"
#include "desktop/update_commands.h"
#include "shell/command.h"

namespace quarn::desktop {

struct DesktopServices {
  std::shared_ptr<Runtime> runtime;
  std::shared_ptr<AccountCommands> account;
  AnalysisJobs jobs;
  UpdateSetup updates;
};

shell::CommandHandler make_dispatcher(DesktopServices services);

// The names of the page's commands, in the order of the command table.
std::vector<std::string_view> command_names();

}  // namespace quarn::desktop
