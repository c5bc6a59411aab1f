/*
 * Puts the bytes into a temporary file beside the target, syncs it, and only then gives it the
 * target's name.
 */
#include "auth/client/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quarn::auth_client {

namespace fs = std::filesystem;

bool write_private_file(const fs::path& path, std::string_view bytes, bool replace) {
  // Appended: GCC 12 takes the insert of "." + name for an overlapping copy (-Wrestrict).
  std::string name = ".";
  name += path.filename().string();
  name += ".XXXXXX";
  std::string tmp = (path.parent_path() / name).string();
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return false;
  bool ok = true;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  // close stands first so that the descriptor is released even after a failed write or sync.
  ok = ::close(fd) == 0 && ok;
  if (ok) {
    // link fails when the name already exists, so no separate check, with its race, is needed.
    ok =
        replace ? ::rename(tmp.c_str(), path.c_str()) == 0 : ::link(tmp.c_str(), path.c_str()) == 0;
  }
  // After a link the temporary name is a second name for the finished file; after a successful
  // rename it is already gone.
  if (!ok || !replace) ::unlink(tmp.c_str());
  return ok;
}

}  // namespace quarn::auth_client
