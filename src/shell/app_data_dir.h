#pragma once
// Where the program keeps its per-user data on Linux: $XDG_DATA_HOME/<identifier> when that
// variable holds an absolute path, otherwise $HOME/.local/share/<identifier>.
#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace quarn::shell {

// Reads the environment at every call.
Result<std::filesystem::path> resolve_app_data_dir(std::string_view identifier);

// The same rule over given values (null: the variable is not set).
Result<std::filesystem::path> app_data_dir_from(std::string_view identifier,
                                                const char* xdg_data_home, const char* home);

}  // namespace quarn::shell
