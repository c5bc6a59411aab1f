#pragma once
// A stand-in for the program's own file, in a temporary folder of its own: what an install
// replaces in tests, never a real program.
#include <filesystem>
#include <string>
#include <vector>

#include "temp/temp_folder.h"

namespace quarn::test {

class InstalledProgram {
 public:
  static constexpr const char* kOldContent = "#!/bin/sh\necho old program\n";

  InstalledProgram();  // the file with kOldContent, mode 0755
  ~InstalledProgram();
  InstalledProgram(const InstalledProgram&) = delete;
  InstalledProgram& operator=(const InstalledProgram&) = delete;

  const std::filesystem::path& file() const { return file_; }
  std::string content() const;
  std::filesystem::perms permissions() const;
  // Names of everything in the program's folder, sorted.
  std::vector<std::string> folder_entries() const;

 private:
  TempFolder folder_{"quarn-program"};
  std::filesystem::path dir_ = folder_.path();
  std::filesystem::path file_;
};

}  // namespace quarn::test
