/*
 * Writes files either straight into the target or through a temporary beside it. StagedFile::write
 * creates and flushes the temporary, then replace or publish_new moves it to its final name, and
 * the destructor removes it if neither did. A non-empty temp_ means that the object still owns a
 * file on disk. Failures come back as the system's error text.
 */
#include "desktop/file_io.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include "common/unique_fd.h"

namespace quarn::desktop {
namespace {

constexpr std::string_view kTemporaryMark = ".tmp-";

Status fail(int error_number) { return err(os_error_text(error_number)); }

// A path holding a NUL byte would name another file once passed to the system.
bool unusable(const std::filesystem::path& path) {
  return path.native().find('\0') != std::string::npos;
}

// One call may write less than asked: if 4096 of 10000 bytes go out, the loop continues with the
// remaining 5904. A call interrupted by a signal is repeated.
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
  // Flushing comes before the rename that publishes the file, so the final name does not come to
  // stand for data that is not yet on disk.
  if (written && ::fsync(fd.get()) != 0) written = fail(errno);
  if (written && fd.close() != 0) written = fail(errno);
  return written;
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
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

Result<StagedFile> StagedFile::write(const std::filesystem::path& beside, std::string_view bytes) {
  if (unusable(beside)) return err(os_error_text(EINVAL));
  static std::atomic<unsigned long> counter{0};
  std::filesystem::path temp = beside;
  // For "index.json" in process 812 the first name is "index.json.tmp-812-0". The process id
  // separates programs and the counter separates writes within one; is_temporary_name must accept
  // the same form.
  temp += std::string(kTemporaryMark) + std::to_string(::getpid()) + "-" +
          std::to_string(counter.fetch_add(1));
  // O_EXCL refuses a name that already exists instead of writing into it, and 0600 limits the file
  // to its owner.
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd.valid()) return err(os_error_text(errno));
  StagedFile staged(std::move(temp));  // from here on the temporary goes on every failure
  if (Status written = finish_file(fd, bytes); !written) return err(std::move(written).error());
  return staged;
}

// Empties the source, so that its destructor does not unlink the file the new object now owns.
StagedFile::StagedFile(StagedFile&& other) noexcept : temp_(std::exchange(other.temp_, {})) {}

StagedFile::~StagedFile() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

Status StagedFile::replace(const std::filesystem::path& path) {
  if (unusable(path)) return fail(EINVAL);
  // The temporary lies beside its target because rename works only within one file system; there
  // it swaps the file in one step.
  if (::rename(temp_.c_str(), path.c_str()) != 0) return fail(errno);
  // Gives up ownership: the destructor must not act on the old name any more.
  temp_.clear();
  return {};
}

Result<bool> StagedFile::publish_new(const std::filesystem::path& path) {
  if (unusable(path)) return err(os_error_text(EINVAL));
  // A rename that may not replace; where the file system cannot do that, a link, which never
  // replaces either.
  bool moved = ::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0;
  // These two errors mean that the flag or the call is not supported; others, EEXIST among them,
  // go straight to the checks below.
  if (!moved && (errno == EINVAL || errno == ENOSYS)) {
    if (::link(temp_.c_str(), path.c_str()) == 0) {
      ::unlink(temp_.c_str());
      moved = true;
    }
  }
  if (!moved) {
    // errno comes from whichever call failed last. A taken name is the answer false, not an error,
    // and the temporary stays with this object for its destructor.
    if (errno == EEXIST) return false;
    return err(os_error_text(errno));
  }
  temp_.clear();
  return true;
}

// With final name "index.json", "index.json.tmp-812-0" matches, while "index.json.tmp-812-" does
// not, because the part after the dash must have digits.
bool is_temporary_name(std::string_view name, std::string_view final_name) {
  if (name.substr(0, final_name.size()) != final_name) return false;
  name.remove_prefix(final_name.size());
  if (name.substr(0, kTemporaryMark.size()) != kTemporaryMark) return false;
  name.remove_prefix(kTemporaryMark.size());
  size_t dash = name.find('-');
  return dash != std::string_view::npos && all_digits(name.substr(0, dash)) &&
         all_digits(name.substr(dash + 1));
}

Status replace_file(const std::filesystem::path& path, std::string_view bytes) {
  auto staged = StagedFile::write(path, bytes);
  if (!staged) return err(std::move(staged).error());
  // If the rename fails, `staged` still owns the temporary and removes it on return, leaving the
  // old file in place.
  return staged->replace(path);
}

}  // namespace quarn::desktop
