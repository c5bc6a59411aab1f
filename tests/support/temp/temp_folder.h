#pragma once
// A fresh folder of the tests' own, removed with everything in it at the end.
#include <filesystem>
#include <string_view>

namespace quarn::test {

class TempFolder {
 public:
  // Makes PARENT/PREFIX-XXXXXX (mode 0700); throws std::runtime_error naming the path and the
  // reason when it cannot, so no test goes on without its folder. The parent defaults to the
  // system's temporary folder ($TMPDIR, else /tmp).
  explicit TempFolder(std::string_view prefix = "quarn-test",
                      const std::filesystem::path& parent = std::filesystem::temp_directory_path());
  // Removes the folder, also what a test made read-only in it.
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace quarn::test
