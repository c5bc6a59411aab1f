#pragma once
// Where the service finds the files it hands out (the releases folder and the update manifest),
// worked out anew for every request, and how they are opened (a release, sent as it is read) or
// read whole (the manifest).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/unique_fd.h"

namespace quarn::pages {

// QUARN_RELEASES_DIR when set to non-empty UTF-8 (used unchanged), else "releases" beside the
// running program, else "releases" relative to the working directory.
std::filesystem::path releases_folder();

// QUARN_UPDATES_FILE by the same rule, else "updates.json" beside the running program, else
// relative to the working directory.
std::filesystem::path updates_file_path();

// A regular file opened for reading, and its size when it was opened.
struct OpenedFile {
  UniqueFd fd;
  uint64_t size = 0;
};

// The regular file at `path`, opened without waiting, or none: missing, a folder, a pipe or
// other special file (never waited on), no permission.
std::optional<OpenedFile> open_regular_file(const std::filesystem::path& path);

// The whole content of a regular file, or none: missing, a folder, a pipe or other special
// file (never waited on), no permission, or a read error.
std::optional<std::string> read_regular_file(const std::filesystem::path& path);

}  // namespace quarn::pages
