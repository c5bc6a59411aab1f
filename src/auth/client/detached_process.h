#pragma once
// Starts a program that outlives this one: detached in a session of its own, never waited for.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace quarn::auth_client {

// Runs `program` with `args` (argv[1..]) through a double fork and setsid(), with this
// process's environment and working folder. None of this process's descriptors is passed on,
// its standard streams neither: the program reads and writes /dev/null, except that its standard
// error is appended to `error_log` when that file can be opened (mode 0600). So a caller whose
// output is a pipe sees it end when the caller ends, whatever the program does.
// A failure to start (also of exec itself) is returned as the system's error text.
Status start_detached(const std::filesystem::path& program,
                      const std::vector<std::string>& args = {},
                      const std::optional<std::filesystem::path>& error_log = std::nullopt);

}  // namespace quarn::auth_client
