#pragma once
// Small files that only the current user may read.
#include <filesystem>
#include <string>
#include <string_view>

namespace quarn::auth_client {

// Writes `bytes` as the whole file, mode 0600, through a temporary file in the same folder so
// that readers see the old or the new content, never a part. Without `replace`, an existing file
// is left alone and the result is false.
bool write_private_file(const std::filesystem::path& path, std::string_view bytes, bool replace);

}  // namespace quarn::auth_client
