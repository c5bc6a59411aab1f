#include "shell/updater/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace quarn::shell::updater {
namespace {

std::string system_error(int code) { return std::strerror(code); }

Status write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(system_error(errno));
    }
    content.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Writes the temporary file completely; closes `fd` in every case.
Status fill_and_close(int fd, std::string_view content, mode_t mode) {
  Status written = write_all(fd, content);
  if (written && ::fchmod(fd, mode) != 0) written = err(system_error(errno));
  if (written && ::fsync(fd) != 0) written = err(system_error(errno));
  if (::close(fd) != 0 && written) written = err(system_error(errno));
  return written;
}

// The rename is durable only once the folder's entry is on disk too. The new file is in place
// whether or not this succeeds, so a failure here is not reported.
void sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

Status replace_file_durably(const std::filesystem::path& target, std::string_view content) {
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) {
    return err("could not read '" + target.string() + "': " + system_error(errno));
  }
  if (!S_ISREG(info.st_mode)) {
    return err(std::string("'").append(target.string()) + "' is not a regular file");
  }

  // Appended: GCC 12 takes the insert of "." + name for an overlapping copy (-Wrestrict).
  std::string name = ".";
  name += target.filename().string();
  name += ".update-XXXXXX";
  std::filesystem::path folder = target.parent_path();
  std::string temp = (folder / name).string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    return err("could not write the update beside '" + target.string() +
               "': " + system_error(errno));
  }
  if (Status filled = fill_and_close(fd, content, info.st_mode & 07777); !filled) {
    ::unlink(temp.c_str());
    return err("could not write the update beside '" + target.string() + "': " + filled.error());
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int code = errno;
    ::unlink(temp.c_str());
    return err("could not replace '" + target.string() + "': " + system_error(code));
  }
  sync_folder(folder.empty() ? std::filesystem::path(".") : folder);
  return {};
}

}  // namespace quarn::shell::updater
