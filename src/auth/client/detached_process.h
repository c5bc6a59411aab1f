#pragma once
// Starts a program that outlives this one: detached in a session of its own, never waited for.
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace quarn::auth_client {

// Runs `program` with `args` (argv[1..]) through a double fork and setsid(), with this
// process's environment, working folder and standard streams; no other descriptor is passed on.
// A failure to start (also of exec itself) is returned as the system's error text.
Status start_detached(const std::filesystem::path& program,
                      const std::vector<std::string>& args = {});

}  // namespace quarn::auth_client
