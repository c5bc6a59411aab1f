#pragma once
// Reading and writing whole files in the tests' temporary folders.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace quarn::test {

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace quarn::test
