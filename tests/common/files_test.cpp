#include "common/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "temp/temp_folder.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

class ReadRegularFile : public ::testing::Test {
 protected:
  fs::path file(const std::string& name, const std::string& bytes, fs::perms mode) {
    fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    fs::permissions(path, mode);
    return path;
  }

  test::TempFolder temp_{"quarn-files"};
  fs::path dir_ = temp_.path();
};

TEST_F(ReadRegularFile, ReadsOnlyRegularFilesWithinTheCapAndTheRules) {
  const auto rw = fs::perms::owner_read | fs::perms::owner_write;
  fs::path four = file("four", "1234", rw);
  fs::path shared = file("shared", "1234", rw | fs::perms::group_read | fs::perms::others_read);
  fs::path foreign = file("foreign", "1234", rw);
  ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir_ / "zero");
  fs::create_symlink(four, dir_ / "link");
  fs::create_directory(dir_ / "folder");

  struct Case {
    std::string name;
    fs::path path;
    RegularFileRules rules;
    std::string content;  // when read
    std::string error;    // when refused
  };
  const Case cases[] = {
      {"exactly at the cap", four, {.max_bytes = 4}, "1234", ""},
      {"one byte over the cap", four, {.max_bytes = 3}, "", "larger than 3 bytes"},
      {"empty is fine", file("empty", "", rw), {.max_bytes = 4}, "", ""},
      // Claims to be empty and is not: the cap holds while reading, too.
      {"a file longer than its size says",
       "/proc/self/status",
       {.max_bytes = 16},
       "",
       "larger than 16 bytes"},
      {"missing", dir_ / "nothing", {.max_bytes = 4}, "", "No such file or directory"},
      {"a folder", dir_ / "folder", {.max_bytes = 4}, "", "Is a directory"},
      // Opened without waiting for a writer, then refused: it must not block.
      {"a FIFO", fifo, {.max_bytes = 4}, "", "not a regular file"},
      // A device that never ends is refused before anything is read.
      {"a link to /dev/zero", dir_ / "zero", {.max_bytes = 1 << 30}, "", "not a regular file"},
      {"a link followed", dir_ / "link", {.max_bytes = 4}, "1234", ""},
      {"a link refused",
       dir_ / "link",
       {.max_bytes = 4, .follow_symlinks = false},
       "",
       "Too many levels of symbolic links"},
      {"private to this user", four, {.max_bytes = 4, .owner_only = true}, "1234", ""},
      {"readable by others",
       shared,
       {.max_bytes = 4, .owner_only = true},
       "",
       "not private to this user"},
      {"another user's",
       foreign,
       {.max_bytes = 4, .owner_only = true},
       "",
       "not private to this user"},
      {"NUL inside the path",
       fs::path(four.string() + std::string("\0x", 2)),
       {.max_bytes = 4},
       "",
       "Invalid argument"},
  };
  for (const Case& c : cases) {
    auto read = read_regular_file(c.path, c.rules);
    if (c.error.empty()) {
      ASSERT_TRUE(read.ok()) << c.name << ": " << read.error();
      EXPECT_EQ(*read, c.content) << c.name;
    } else {
      ASSERT_FALSE(read.ok()) << c.name;
      EXPECT_EQ(read.error(), c.error) << c.name;
    }
  }
}

// A file of megabytes takes many reads, into memory offered as huge pages in 2 MiB stretches:
// every byte arrives where it belongs, across the reads, the stretches and at both ends, with the
// cap at exactly its size.
TEST_F(ReadRegularFile, ReadsAFileOfMegabytesWholeAndUnchanged) {
  std::string bytes((std::size_t{5} << 20) + 12345, '\0');
  std::uint32_t state = 2463534242u;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>(state);
  }
  fs::path big = file("big", bytes, fs::perms::owner_read | fs::perms::owner_write);
  auto read = read_regular_file(big, {.max_bytes = bytes.size()});
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_EQ(read->size(), bytes.size());
  const auto differs = std::mismatch(read->begin(), read->end(), bytes.begin());
  EXPECT_EQ(differs.first - read->begin(), static_cast<std::ptrdiff_t>(bytes.size()));
}

}  // namespace
}  // namespace quarn
