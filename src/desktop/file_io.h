#pragma once
// Whole-file writes with the operating system's error text as the error. Reads go through
// read_regular_file (common/files.h), which refuses what is not a regular file within a cap.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/files.h"
#include "common/result.h"

namespace quarn::desktop {

// Creates the file or truncates it, then writes `bytes`; a failure part-way leaves what was
// written.
Status write_whole_file(const std::filesystem::path& path, std::string_view bytes);

// Writes `bytes` to a new file beside `path` (mode 0600: the history is the user's alone),
// flushes it to disk and renames it over `path`, so a reader sees either the old content or the
// new, never a part.
Status replace_file(const std::filesystem::path& path, std::string_view bytes);

// Creates `path` (mode 0600) only when nothing of that name exists (also across processes),
// writes `bytes` and flushes them to disk. false when the name is taken; on a failure after the
// creation the file is removed again.
Result<bool> write_new_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace quarn::desktop
