#include "shell_updater/staged_program.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace quarn::shell_updater {
namespace {

namespace fs = std::filesystem;

std::string system_error(int code) { return std::strerror(code); }

// How often a temporary that another install's clean-up took at its birth is made again.
constexpr int kCreateAttempts = 4;

int lock(int fd, int how) {
  int rc;
  do {
    rc = ::flock(fd, how);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// Removes the temporaries of installs that are no longer running: a live install holds a lock on
// its own, which this never waits for. Failures leave a file in place and are of no consequence.
void remove_leftovers(const fs::path& folder, const std::string& prefix) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    UniqueFd fd(::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (lock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its install is still running
    ::unlink(it->path().c_str());
  }
}

// Whether `path` still names the file open as `fd`.
bool still_named(const fs::path& path, int fd) {
  struct stat named {
  }, open{};
  return ::stat(path.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 &&
         named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// Syncs the folder's entries, so that a rename in it is on disk too.
void sync_folder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

std::string staged_name_prefix(const fs::path& program) {
  // Appended: GCC 12 takes the insert of "." + name for an overlapping copy (-Wrestrict).
  std::string prefix = ".";
  prefix += program.filename().string();
  prefix += ".update-";
  return prefix;
}

Result<StagedProgram> StagedProgram::beside(const fs::path& program) {
  struct stat info {};
  if (::stat(program.c_str(), &info) != 0) {
    return err("could not read '" + program.string() + "': " + system_error(errno));
  }
  if (!S_ISREG(info.st_mode)) {
    return err(std::string("'").append(program.string()) + "' is not a regular file");
  }
  const fs::path folder = program.has_parent_path() ? program.parent_path() : fs::path(".");
  const std::string prefix = staged_name_prefix(program);
  remove_leftovers(folder, prefix);

  for (int attempt = 0;; ++attempt) {
    std::string temp = (folder / (prefix + "XXXXXX")).string();
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.valid()) {
      return err("could not write the update beside '" + program.string() +
                 "': " + system_error(errno));
    }
    // Another install's clean-up may have taken the file between its making and this lock; it
    // is then gone, and made again.
    if (lock(fd.get(), LOCK_EX) == 0 && still_named(temp, fd.get())) {
      return StagedProgram(program, temp, std::move(fd), info.st_mode & 07777);
    }
    ::unlink(temp.c_str());
    if (attempt + 1 == kCreateAttempts) {
      return err("could not write the update beside '" + program.string() +
                 "': another install kept removing it");
    }
  }
}

StagedProgram::StagedProgram(fs::path program, fs::path temp, UniqueFd fd, unsigned mode)
    : program_(std::move(program)), temp_(std::move(temp)), fd_(std::move(fd)), mode_(mode) {}

StagedProgram::StagedProgram(StagedProgram&& other) noexcept
    : program_(std::move(other.program_)),
      temp_(std::exchange(other.temp_, {})),
      fd_(std::move(other.fd_)),
      mode_(other.mode_) {}

StagedProgram::~StagedProgram() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

Status StagedProgram::write(std::string_view part) {
  while (!part.empty()) {
    ssize_t n = ::write(fd_.get(), part.data(), part.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(system_error(errno));
    }
    part.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Status StagedProgram::commit() {
  const std::string beside = "could not write the update beside '" + program_.string() + "': ";
  if (::fchmod(fd_.get(), static_cast<mode_t>(mode_)) != 0) {
    return err(beside + system_error(errno));
  }
  if (::fsync(fd_.get()) != 0) return err(beside + system_error(errno));
  if (::rename(temp_.c_str(), program_.c_str()) != 0) {
    return err("could not replace '" + program_.string() + "': " + system_error(errno));
  }
  temp_.clear();
  // The rename is durable only once the folder's entry is on disk too. The new file is in place
  // whether or not this succeeds, so a failure here is not reported.
  sync_folder(program_.has_parent_path() ? program_.parent_path() : fs::path("."));
  return {};
}

}  // namespace quarn::shell_updater
