#include "desktop/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace quarn::desktop {
namespace {

// Closes the descriptor on every path out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting the close's own failure (a late write error shows here).
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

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

}  // namespace

std::string os_error_text(int error_number) {
  return std::generic_category().message(error_number);
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  if (unusable(path)) return err(os_error_text(EINVAL));
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return err(os_error_text(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return err(os_error_text(errno));
  if (S_ISDIR(info.st_mode)) return err(os_error_text(EISDIR));
  std::string content;
  if (info.st_size > 0) content.reserve(static_cast<size_t>(info.st_size));
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(os_error_text(errno));
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  return content;
}

Status write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  if (unusable(path)) return fail(EINVAL);
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return fail(errno);
  if (Status written = write_all(fd.get(), bytes); !written) return written;
  if (fd.close() != 0) return fail(errno);
  return {};
}

Status replace_file(const std::filesystem::path& path, std::string_view bytes) {
  if (unusable(path)) return fail(EINVAL);
  static std::atomic<unsigned long> counter{0};
  std::filesystem::path temp = path;
  temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (fd.get() < 0) return fail(errno);
  Status written = write_all(fd.get(), bytes);
  if (written && ::fsync(fd.get()) != 0) written = fail(errno);
  if (written && fd.close() != 0) written = fail(errno);
  if (written && ::rename(temp.c_str(), path.c_str()) != 0) written = fail(errno);
  if (!written) ::unlink(temp.c_str());
  return written;
}

}  // namespace quarn::desktop
