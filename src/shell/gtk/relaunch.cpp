// Starting the program anew after an update: the same file path (which now holds the new
// program) with the same arguments, in place of this process.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shell/gtk/shell_state.h"

namespace quarn::shell::gtk_detail {

std::string own_program_path() {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

std::string restart_program(const std::string& program) {
  if (program.empty()) return "the program's own file is unknown";
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all(std::istreambuf_iterator<char>(in), {});
  std::vector<std::string> words;
  for (size_t start = 0; start < all.size();) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    words.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  if (words.empty()) words.push_back(program);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  return std::strerror(errno);
}

}  // namespace quarn::shell::gtk_detail
