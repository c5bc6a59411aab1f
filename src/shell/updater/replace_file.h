#pragma once
// Putting new content in place of a file so that the file is, at every moment, either wholly the
// old one or wholly the new one: written beside it, flushed to disk, renamed over it.
#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace quarn::shell::updater {

// `target` must be an existing regular file; the new file keeps its permission bits. On failure
// the target is unchanged and nothing is left beside it.
Status replace_file_durably(const std::filesystem::path& target, std::string_view content);

}  // namespace quarn::shell::updater
