#include "bin/quarn_trovik/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quarn::trovik_main {

void hold_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free number, which is this one: the ones below are open.
    const int held = ::open("/dev/null", fd == 2 ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) ::close(held);
  }
}

}  // namespace quarn::trovik_main
