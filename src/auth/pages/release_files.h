#pragma once
// Where the service finds the files it hands out (the releases folder and the update manifest),
// worked out anew for every request, and how it reads them whole.
#include <filesystem>
#include <optional>
#include <string>

namespace quarn::pages {

// QUARN_RELEASES_DIR when set to non-empty UTF-8 (used unchanged), else "releases" beside the
// running program, else "releases" relative to the working directory.
std::filesystem::path releases_folder();

// QUARN_UPDATES_FILE by the same rule, else "updates.json" beside the running program, else
// relative to the working directory.
std::filesystem::path updates_file_path();

// The whole content of a regular file, or none: missing, a folder, a pipe or other special
// file (never waited on), no permission, or a read error.
std::optional<std::string> read_regular_file(const std::filesystem::path& path);

}  // namespace quarn::pages
