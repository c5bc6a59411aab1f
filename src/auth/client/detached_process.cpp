#include "auth/client/detached_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/unique_fd.h"

extern char** environ;

namespace quarn::auth_client {
namespace {

// Only async-signal-safe calls between fork and exec: the parent may have other threads.
[[noreturn]] void report_and_exit(int fd, int error) {
  ssize_t ignored = ::write(fd, &error, sizeof error);
  (void)ignored;
  ::_exit(127);
}

// The same open descriptor numbered 3 or above (closed on exec), so that placing the sources on
// 0, 1 and 2 in the child never overwrites another of them, nor the report pipe.
UniqueFd above_standard(UniqueFd fd) {
  if (!fd.valid() || fd.get() > 2) return fd;
  return UniqueFd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3));
}

}  // namespace

Status start_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::optional<std::filesystem::path>& error_log) {
  UniqueFd null_device = above_standard(UniqueFd(::open("/dev/null", O_RDWR | O_CLOEXEC)));
  if (!null_device.valid()) return err(std::string(std::strerror(errno)));
  UniqueFd log;
  if (error_log) {
    constexpr int kLogFlags =
        O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
    log = above_standard(UniqueFd(::open(error_log->c_str(), kLogFlags, 0600)));
  }
  const int stdio_in = null_device.get();
  const int stdio_err = log.valid() ? log.get() : null_device.get();

  std::string path = program.string();
  std::vector<char*> argv;
  argv.push_back(path.data());
  std::vector<std::string> copies = args;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return err(std::string(std::strerror(errno)));
  UniqueFd read_pipe = above_standard(UniqueFd(pipe_fds[0]));
  UniqueFd write_pipe = above_standard(UniqueFd(pipe_fds[1]));
  if (!read_pipe.valid() || !write_pipe.valid()) return err(std::string(std::strerror(errno)));
  const int read_end = read_pipe.get();
  const int write_end = write_pipe.get();

  pid_t child = ::fork();
  if (child < 0) return err(std::string(std::strerror(errno)));
  if (child == 0) {
    ::close(read_end);
    ::setsid();
    pid_t grandchild = ::fork();
    if (grandchild < 0) report_and_exit(write_end, errno);
    if (grandchild > 0) ::_exit(0);
    // The standard streams of this program (a terminal, a pipe someone reads to its end) are
    // not the new program's either.
    if (::dup2(stdio_in, 0) < 0 || ::dup2(stdio_in, 1) < 0 || ::dup2(stdio_err, 2) < 0) {
      report_and_exit(write_end, errno);
    }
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

  write_pipe.close();
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t n;
  do {
    n = ::read(read_end, &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof error)) return err(std::string(std::strerror(error)));
  return {};
}

}  // namespace quarn::auth_client
