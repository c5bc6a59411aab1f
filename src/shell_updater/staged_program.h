#pragma once
// The new program file while an install writes it: a temporary beside the program
// (".NAME.update-XXXXXX"), written as the package arrives and then flushed to disk and renamed
// over the program, so that the program file is, at every moment, either wholly the old one or
// wholly the new one. The temporary is locked (flock) for as long as its install lives; what an
// install cut off part-way left is unlocked, and the next install removes it.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/unique_fd.h"

namespace quarn::shell_updater {

class StagedProgram {
 public:
  // Checks that `program` is an existing regular file, removes the temporaries that no live
  // install holds, and creates the temporary. A folder the update cannot be written to fails
  // here, before anything is downloaded.
  static Result<StagedProgram> beside(const std::filesystem::path& program);
  StagedProgram(StagedProgram&& other) noexcept;
  StagedProgram& operator=(StagedProgram&&) = delete;
  ~StagedProgram();  // removes the temporary unless it was committed

  // Appends to the temporary; the error is the system's text.
  Status write(std::string_view part);
  // The temporary, open for reading too.
  int fd() const { return fd_.get(); }
  // Gives the temporary the program's permission bits, flushes it to disk and renames it over
  // the program; on failure the program is unchanged.
  Status commit();

 private:
  StagedProgram(std::filesystem::path program, std::filesystem::path temp, UniqueFd fd,
                unsigned mode);

  std::filesystem::path program_;
  std::filesystem::path temp_;  // empty once committed
  UniqueFd fd_;
  unsigned mode_ = 0;
};

// The name prefix of the temporaries beside `program`: "." + its name + ".update-".
std::string staged_name_prefix(const std::filesystem::path& program);

}  // namespace quarn::shell_updater
