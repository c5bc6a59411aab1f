#include "updates/installed_program.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace quarn::test {

namespace fs = std::filesystem;

InstalledProgram::InstalledProgram() {
  file_ = dir_ / "quarn_trovik";
  std::ofstream(file_, std::ios::binary) << kOldContent;
  fs::permissions(file_, fs::perms(0755));
}

InstalledProgram::~InstalledProgram() = default;

std::string InstalledProgram::content() const {
  std::ifstream in(file_, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

fs::perms InstalledProgram::permissions() const { return fs::status(file_).permissions(); }

std::vector<std::string> InstalledProgram::folder_entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace quarn::test
