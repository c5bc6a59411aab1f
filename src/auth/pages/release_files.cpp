/*
 * Finds the releases folder and the updates file, and opens or reads regular files for the code
 * that serves them. Both locations come from an environment variable or, failing that, from the
 * program's own directory. Failures come back as an empty optional, without the reason.
 */
#include "auth/pages/release_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "common/utf8.h"

namespace quarn::pages {

namespace {

namespace fs = std::filesystem;

// An unset, empty or non-UTF-8 variable falls through to the default without a message. A program
// at /opt/app/server then gives /opt/app/releases; if its path cannot be read, the bare name is
// relative to the working directory.
fs::path configured_or_beside_program(const char* variable, std::string_view name) {
  const char* value = std::getenv(variable);
  if (value && *value && is_valid_utf8(value)) return fs::path(value);
  std::error_code ec;
  fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !program.has_parent_path()) return fs::path(name);
  return program.parent_path() / name;
}

}  // namespace

fs::path releases_folder() {
  return configured_or_beside_program("QUARN_RELEASES_DIR", "releases");
}

fs::path updates_file_path() {
  return configured_or_beside_program("QUARN_UPDATES_FILE", "updates.json");
}

std::optional<OpenedFile> open_regular_file(const fs::path& path) {
  // Non-blocking open: a named pipe put in the folder must not hold a worker forever.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!file.valid()) return std::nullopt;
  struct stat st {};
  // Checks the opened descriptor, not the path, so a file swapped in after the open cannot change
  // the answer.
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return OpenedFile{std::move(file), static_cast<uint64_t>(st.st_size)};
}

std::optional<std::string> read_regular_file(const fs::path& path) {
  std::optional<OpenedFile> file = open_regular_file(path);
  if (!file) return std::nullopt;
  std::string content;
  // The size only saves reallocations; the loop reads to the end of the file, even if it has grown
  // since.
  content.reserve(static_cast<std::size_t>(file->size));
  char buffer[64 * 1024];
  while (true) {
    ssize_t n = ::read(file->fd.get(), buffer, sizeof buffer);
    if (n == 0) return content;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace quarn::pages
