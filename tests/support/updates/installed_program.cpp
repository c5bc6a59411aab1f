/*
 * Sets up a fake installed program and a folder that refuses new files, for tests of installing
 * over it. The lock depends on who runs the tests: root gets the immutable attribute, others a
 * mode without write rights. Whether it took is found by trying to create a file, and the
 * destructor undoes the lock.
 */
#include "updates/installed_program.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace quarn::test {

namespace fs = std::filesystem;

InstalledProgram::InstalledProgram() {
  file_ = dir_ / "quarn_trovik";
  std::ofstream(file_, std::ios::binary) << kOldContent;
  fs::permissions(file_, fs::perms(0755));
}

InstalledProgram::~InstalledProgram() = default;

std::string InstalledProgram::content() const {
  std::ifstream in(file_, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

fs::perms InstalledProgram::permissions() const { return fs::status(file_).permissions(); }

std::vector<std::string> InstalledProgram::folder_entries() const {
  std::vector<std::string> names;
  // Dot files are listed too, so a leftover temporary file shows up.
  for (const auto& entry : fs::directory_iterator(dir_)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no set order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

bool set_immutable(const fs::path& folder, bool on) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // The present flags are read first and only the immutable bit is changed, so the folder's other
  // attributes survive.
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

}  // namespace

UnwritableFolder::UnwritableFolder(fs::path folder) : folder_(std::move(folder)) {
  if (::geteuid() == 0) {
    immutable_ = set_immutable(folder_, true);
  } else {
    fs::permissions(folder_, fs::perms(0555));
  }
  // What creating a file there now gives: refused, or (where nothing took) made and removed.
  const fs::path probe = folder_ / "probe";
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    // An empty text means the file could be made, which is what locked() goes by.
    error_text_ = std::strerror(errno);
  } else {
    ::close(fd);
    ::unlink(probe.c_str());
  }
}

// Must run before the temporary folder is removed, since entries of an immutable folder cannot be
// deleted; declare this object after the folder's owner.
UnwritableFolder::~UnwritableFolder() {
  if (immutable_) {
    set_immutable(folder_, false);
  } else if (::geteuid() != 0) {
    fs::permissions(folder_, fs::perms(0755));
  }
}

}  // namespace quarn::test
