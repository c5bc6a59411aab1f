#pragma once
// A service on a loopback port that belongs to another user of this machine (uid 4242, which
// needs no account): it answers every request as an account server answers GET /app/status.
// Only root can start a process as another user; `running()` is false elsewhere, and the test
// then skips with `skip_reason()`.
#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace quarn::test {

class OtherUsersService {
 public:
  static constexpr uid_t kUid = 4242;

  explicit OtherUsersService(std::uint16_t port) {
    if (::geteuid() != 0) return;
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      serve(port, ready[1]);
    }
    ::close(ready[1]);
    char byte = 0;
    running_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  ~OtherUsersService() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  OtherUsersService(const OtherUsersService&) = delete;
  OtherUsersService& operator=(const OtherUsersService&) = delete;

  bool running() const { return running_; }
  static const char* skip_reason() {
    return "needs root, to run a service as another user of this machine";
  }

 private:
  // In the forked child: only calls that are safe after fork in a program with threads.
  [[noreturn]] static void serve(std::uint16_t port, int ready) {
    if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setgid, kUid) != 0 ||
        ::syscall(SYS_setuid, kUid) != 0) {
      ::_exit(1);
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
      ::_exit(1);
    }
    const char byte = 1;
    if (::write(ready, &byte, 1) != 1) ::_exit(1);
    static const char kAnswer[] =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 23\r\n"
        "Connection: close\r\n\r\n{\"googleEnabled\":false}";
    for (;;) {
      const int client = ::accept(fd, nullptr, nullptr);
      if (client < 0) continue;
      char request[4096];
      const ssize_t got = ::read(client, request, sizeof request);
      const ssize_t sent = ::write(client, kAnswer, sizeof kAnswer - 1);
      (void)got;
      (void)sent;
      ::close(client);
    }
  }

  pid_t pid_ = -1;
  bool running_ = false;
};

}  // namespace quarn::test
