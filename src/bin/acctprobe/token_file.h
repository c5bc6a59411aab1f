#pragma once
// The stand-in for the desktop program's session token file: a token written to a file of its
// own, read back and removed, proves that a stored token restores the same account.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace quarn::acctprobe {

struct StepError {
  std::string step;   // "write token file" or "read token file"
  std::string error;  // the system's description
};

// {folder}/quarn_smoke_{suffix}.token
std::filesystem::path token_file_path(const std::filesystem::path& folder, uint32_t suffix);

// Creates the file exclusively with mode 0600 (an existing file or link at that path is never
// written through) and writes the token without a line end; a half-written file is removed.
Result<void, StepError> write_token_file(const std::filesystem::path& path, std::string_view token);
// The whole file as UTF-8 text.
Result<std::string, StepError> read_token_file(const std::filesystem::path& path);

// Writes the token, reads the whole file back, removes it (a failed removal is ignored; a failed
// read leaves it) and returns the text read with white space trimmed.
Result<std::string, StepError> token_file_round_trip(const std::filesystem::path& folder,
                                                     uint32_t suffix, std::string_view token);

}  // namespace quarn::acctprobe
