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

// Content written whole under a temporary name beside its final one ("NAME.tmp-PID-N", mode
// 0600: the history is the user's alone) and flushed to disk, then given its name in one step:
// a reader, or a process ended part-way, never meets a file of the final name that is cut
// short. What a process ended before that step leaves is only the temporary
// (`is_temporary_name`). The temporary goes with this object unless it was given a name.
class StagedFile {
 public:
  static Result<StagedFile> write(const std::filesystem::path& beside, std::string_view bytes);
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  ~StagedFile();

  // Renames the content over `path`.
  Status replace(const std::filesystem::path& path);
  // Gives the content the name `path` only when nothing of that name exists (also across
  // processes). false when the name is taken: the content stays staged for another name.
  Result<bool> publish_new(const std::filesystem::path& path);

 private:
  explicit StagedFile(std::filesystem::path temp) : temp_(std::move(temp)) {}
  std::filesystem::path temp_;  // empty once named
};

// Whether `name` is one of the temporaries StagedFile writes beside `final_name`.
bool is_temporary_name(std::string_view name, std::string_view final_name);

// StagedFile::write, then replace: a reader sees either the old content or the new, never a part.
Status replace_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace quarn::desktop
