#include "auth/client/detached_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace quarn::auth_client {
namespace {

// Only async-signal-safe calls between fork and exec: the parent may have other threads.
[[noreturn]] void report_and_exit(int fd, int error) {
  ssize_t ignored = ::write(fd, &error, sizeof error);
  (void)ignored;
  ::_exit(127);
}

}  // namespace

Status start_detached(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::string path = program.string();
  std::vector<char*> argv;
  argv.push_back(path.data());
  std::vector<std::string> copies = args;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return err(std::string(std::strerror(errno)));
  const int read_end = pipe_fds[0];
  const int write_end = pipe_fds[1];

  pid_t child = ::fork();
  if (child < 0) {
    int e = errno;
    ::close(read_end);
    ::close(write_end);
    return err(std::string(std::strerror(e)));
  }
  if (child == 0) {
    ::close(read_end);
    ::setsid();
    pid_t grandchild = ::fork();
    if (grandchild < 0) report_and_exit(write_end, errno);
    if (grandchild > 0) ::_exit(0);
    // Descriptors of this program (sockets, files) are not the new program's business; the
    // report pipe closes itself on exec.
    if (write_end > 3) ::close_range(3, static_cast<unsigned>(write_end) - 1, 0);
    ::close_range(static_cast<unsigned>(write_end) + 1, ~0U, 0);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(argv[0], argv.data(), environ);
    report_and_exit(write_end, errno);
  }

  ::close(write_end);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t n;
  do {
    n = ::read(read_end, &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  ::close(read_end);
  if (n == static_cast<ssize_t>(sizeof error)) return err(std::string(std::strerror(error)));
  return {};
}

}  // namespace quarn::auth_client
