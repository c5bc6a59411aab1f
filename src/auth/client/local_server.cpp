/*
 * Decides at start-up whether a local account server has to be launched, and launches it at most
 * once per call. The start-up overload of ensure_local_server gathers the port, program folder and
 * log path and hands them to the overload that does the work. That one returns early for a
 * non-local address, probes the port, starts quarn-server when nothing answers, then probes again
 * until a connection succeeds or its tries run out. The caller gets no result: a foreign listener,
 * a missing binary and a failed start each print one line, while running out of probes prints
 * nothing.
 */
#include "auth/client/local_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "auth/client/base_url.h"
#include "auth/client/detached_process.h"
#include "auth/client/listener_owner.h"
#include "common/files.h"

namespace quarn::auth_client {

namespace fs = std::filesystem;

std::optional<fs::path> own_program_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

std::uint16_t local_server_port_from(const char* variable) {
  if (variable == nullptr) return kLocalServerPort;
  std::string_view text(variable);
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars skips no white space and accepts no sign, and the end check refuses trailing text.
  // So "9000" gives 9000, while "9000x", "70000", "0", "-1" and an empty value all fall back to
  // 8465.
  if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) {
    return kLocalServerPort;
  }
  return static_cast<std::uint16_t>(value);
}

std::uint16_t local_server_port() {
  return local_server_port_from(std::getenv("QUARN_LOCAL_SERVER_PORT"));
}

bool probe_local_server(std::uint16_t port, std::chrono::milliseconds timeout) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr) != 1) return false;
  // Non-blocking, so that connect returns at once and the poll below bounds the wait; a blocking
  // connect would ignore `timeout`.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (!connected && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int ready;
    // Fixed once before the loop: a poll interrupted by a signal resumes with the time that is
    // left, not with the full timeout again.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // Clamped at 0 because poll takes a negative timeout as "wait without limit".
      ready = ::poll(&p, 1, static_cast<int>(std::max<long>(0, left.count())));
    } while (ready < 0 && errno == EINTR);
    int error = 0;
    socklen_t len = sizeof error;
    // A failed connection also makes the socket ready, so SO_ERROR decides. A `ready` of 0 means
    // the time ran out.
    connected =
        ready > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
  }
  ::close(fd);
  return connected;
}

void ensure_local_server(std::string_view base_url, const LocalServerSettings& settings,
                         std::ostream& diagnostics) {
  if (base_url.find("127.0.0.1") == std::string_view::npos &&
      base_url.find("localhost") == std::string_view::npos) {
    return;
  }
  if (probe_local_server(settings.port, settings.probe_timeout)) {
    // Something answers: this user's own server, or another user's, which is never used.
    if (auto owner = foreign_listener(settings.port, ::geteuid())) {
      diagnostics << foreign_port_text(settings.port, *owner) + "\n" << std::flush;
    }
    return;
  }

  struct stat st {};
  fs::path program;
  if (settings.program_dir) program = *settings.program_dir / "quarn-server";
  // An empty folder is refused because the joined path would be plain "quarn-server", looked up in
  // the working directory.
  if (!settings.program_dir || settings.program_dir->empty() || ::stat(program.c_str(), &st) != 0) {
    diagnostics << "quarn-server binary not found next to the app\n" << std::flush;
    return;
  }
  if (settings.error_log) {
    // A log that cannot be had leaves the server's errors unseen.
    (void)make_private_dirs(settings.error_log->parent_path());
  }
  if (auto started = start_detached(program, {}, settings.error_log); !started) {
    diagnostics << "could not start quarn-server: " + started.error() + "\n" << std::flush;
    return;
  }
  // With the default settings the pauses add up to 25 * 200 ms = 5 s when each probe is refused at
  // once, and to about 12.5 s when each one also uses its full 300 ms.
  for (int i = 0; i < settings.wait_probes; ++i) {
    if (probe_local_server(settings.port, settings.probe_timeout)) {
      // Something answers: this user's own server, or another user's, which is never used.
      if (auto owner = foreign_listener(settings.port, ::geteuid())) {
        diagnostics << foreign_port_text(settings.port, *owner) + "\n" << std::flush;
      }
      return;
    }
    std::this_thread::sleep_for(settings.pause);
  }
}

void ensure_local_server(const std::optional<fs::path>& data_dir) {
  LocalServerSettings settings{.port = local_server_port(), .program_dir = own_program_dir()};
  if (data_dir) settings.error_log = *data_dir / kServerLogName;
  ensure_local_server(server_base_url(), settings, std::cerr);
}

}  // namespace quarn::auth_client
