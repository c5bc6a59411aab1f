#include "common/files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "common/unique_fd.h"

namespace quarn {

namespace {

// A text of megabytes lands in memory the process has not touched before, and every page of it
// costs a fault the first time it is written (a stored report of 7.6 MB: some 1,900 of them, most
// of its reading time). Its whole 2 MiB stretches are offered as huge pages instead, where the
// system has them; a hint only, so whatever it answers the reading goes on as before.
void prefer_huge_pages(std::string& buffer) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(buffer.data());
  const std::uintptr_t begin = (start + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t end = (start + buffer.capacity()) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

std::string os_error_text(int error_number) {
  return std::generic_category().message(error_number);
}

Status make_private_dirs(const std::filesystem::path& dir) {
  if (dir.native().find('\0') != std::string::npos) return err(os_error_text(EINVAL));
  std::filesystem::path current;
  for (const auto& part : dir) {
    current /= part;
    if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) return err(os_error_text(errno));
  }
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) return err(os_error_text(errno));
  if (!S_ISDIR(info.st_mode)) return err(os_error_text(ENOTDIR));
  if ((info.st_mode & 077) != 0 && ::chmod(dir.c_str(), info.st_mode & 0700) != 0) {
    return err(os_error_text(errno));
  }
  return {};
}

Result<std::string> read_regular_file(const std::filesystem::path& path,
                                      const RegularFileRules& rules) {
  // The system would take the text up to a NUL byte as the path: another file.
  if (path.native().find('\0') != std::string::npos) return err(os_error_text(EINVAL));
  // Non-blocking, so that opening a FIFO returns at once instead of waiting for a writer; the
  // checks below look at the opened descriptor, leaving no gap between test and read.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (!rules.follow_symlinks) flags |= O_NOFOLLOW;
  UniqueFd fd(::open(path.c_str(), flags));
  if (!fd.valid()) return err(os_error_text(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return err(os_error_text(errno));
  if (S_ISDIR(info.st_mode)) return err(os_error_text(EISDIR));
  if (!S_ISREG(info.st_mode)) return err("not a regular file");
  if (rules.owner_only && (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)) {
    return err("not private to this user");
  }
  const std::string too_large = "larger than " + std::to_string(rules.max_bytes) + " bytes";
  if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > rules.max_bytes) {
    return err(too_large);
  }

  std::string content;
  content.reserve(static_cast<std::size_t>(info.st_size));
  prefer_huge_pages(content);
  char buffer[65536];
  while (true) {
    // One byte beyond the cap is asked for, so that a file that grew is noticed.
    std::size_t room = rules.max_bytes - std::min(content.size(), rules.max_bytes) + 1;
    ssize_t n = ::read(fd.get(), buffer, std::min(sizeof buffer, room));
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(os_error_text(errno));
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
    if (content.size() > rules.max_bytes) return err(too_large);
  }
  return content;
}

}  // namespace quarn
