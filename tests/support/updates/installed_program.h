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

// Makes a folder refuse new files while this lives: mode 0555 for a user, the immutable attribute
// for root (to whom modes are no obstacle). `locked` is false where neither takes.
class UnwritableFolder {
 public:
  explicit UnwritableFolder(std::filesystem::path folder);
  ~UnwritableFolder();
  UnwritableFolder(const UnwritableFolder&) = delete;
  UnwritableFolder& operator=(const UnwritableFolder&) = delete;

  bool locked() const { return !error_text_.empty(); }
  // The system's text for a file refused there ("Permission denied", "Operation not permitted").
  const std::string& error_text() const { return error_text_; }

 private:
  std::filesystem::path folder_;
  bool immutable_ = false;
  std::string error_text_;
};

}  // namespace quarn::test
