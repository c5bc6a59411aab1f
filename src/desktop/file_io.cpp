#include "desktop/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "common/unique_fd.h"

namespace quarn::desktop {
namespace {

Status fail(int error_number) { return err(os_error_text(error_number)); }

// A path holding a NUL byte would name another file once passed to the system.
bool unusable(const std::filesystem::path& path) {
  return path.native().find('\0') != std::string::npos;
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Writes, flushes to disk and closes; the first failure is the result.
Status finish_file(UniqueFd& fd, std::string_view bytes) {
  Status written = write_all(fd.get(), bytes);
  if (written && ::fsync(fd.get()) != 0) written = fail(errno);
  if (written && fd.close() != 0) written = fail(errno);
  return written;
}

}  // namespace

Status write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  if (unusable(path)) return fail(EINVAL);
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.valid()) return fail(errno);
  if (Status written = write_all(fd.get(), bytes); !written) return written;
  if (fd.close() != 0) return fail(errno);
  return {};
}

Status replace_file(const std::filesystem::path& path, std::string_view bytes) {
  if (unusable(path)) return fail(EINVAL);
  static std::atomic<unsigned long> counter{0};
  std::filesystem::path temp = path;
  temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd.valid()) return fail(errno);
  Status written = finish_file(fd, bytes);
  if (written && ::rename(temp.c_str(), path.c_str()) != 0) written = fail(errno);
  if (!written) ::unlink(temp.c_str());
  return written;
}

Result<bool> write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  if (unusable(path)) return err(os_error_text(EINVAL));
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd.valid()) {
    if (errno == EEXIST) return false;
    return err(os_error_text(errno));
  }
  if (Status written = finish_file(fd, bytes); !written) {
    ::unlink(path.c_str());
    return err(std::move(written).error());
  }
  return true;
}

}  // namespace quarn::desktop
