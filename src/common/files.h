#pragma once
// Reading files whose kind and size the program does not control. Whatever sits at a path (a
// FIFO, a device, a link to /dev/zero, a file that keeps growing) must neither block the reader
// nor exhaust its memory: the file is opened without blocking and read only when the opened
// descriptor is a regular file within a size cap.
#include <cstddef>
#include <filesystem>
#include <string>

#include "common/result.h"

namespace quarn {

// The system's text for an errno value ("No such file or directory").
std::string os_error_text(int error_number);

struct RegularFileRules {
  std::size_t max_bytes = 0;    // a longer file is refused, also one that grows while read
  bool follow_symlinks = true;  // false: a symbolic link at the path itself is refused
  bool owner_only = false;      // it must belong to this user and be closed to everyone else
};

// Creates the folder and every missing folder above it with mode 0700, and closes the folder
// itself to everyone but its owner when it is open to others. The error is the system's text.
Status make_private_dirs(const std::filesystem::path& dir);

// The whole content of the regular file at `path`. The error is the system's text or says why
// the file was refused; it never quotes the file's content.
Result<std::string> read_regular_file(const std::filesystem::path& path,
                                      const RegularFileRules& rules);

}  // namespace quarn
