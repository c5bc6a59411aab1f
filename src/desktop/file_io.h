#pragma once
// Whole-file reads and writes with the operating system's error text as the error.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace quarn::desktop {

// The system's text for an errno value ("No such file or directory").
std::string os_error_text(int error_number);

Result<std::string> read_whole_file(const std::filesystem::path& path);

// Creates the file or truncates it, then writes `bytes`; a failure part-way leaves what was
// written.
Status write_whole_file(const std::filesystem::path& path, std::string_view bytes);

// Writes `bytes` to a new file beside `path`, flushes it to disk and renames it over `path`, so a
// reader sees either the old content or the new, never a part.
Status replace_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace quarn::desktop
