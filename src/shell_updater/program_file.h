#pragma once
// The running program's own file, and starting it anew in place of the running process.
#include <filesystem>

#include "common/result.h"

namespace quarn::shell_updater {

// The path the running program was started from. Once an update has been renamed over it, the
// kernel names the old, now deleted file with " (deleted)" after the path; the path itself then
// holds the new program, and that path is returned.
Result<std::filesystem::path> running_program_file();

// Replaces the running process with the program at `running_program_file()`, given the arguments
// and environment this process was started with. Descriptors other than the three standard ones
// are closed in the new program. Returns only when the start fails.
Status reexec_running_program();

}  // namespace quarn::shell_updater
