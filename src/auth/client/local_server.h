#pragma once
// Makes sure a local account server runs when the service address is local: probe the local
// server port, start quarn-server from this program's folder when nothing answers, and wait a
// bounded time for it. Start-up continues whatever happens; failures are single lines on
// standard error.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string_view>

namespace quarn::auth_client {

inline constexpr std::uint16_t kLocalServerPort = 8465;

struct LocalServerSettings {
  std::uint16_t port = kLocalServerPort;
  // The folder that holds quarn-server; none when this program's own folder is unknown.
  std::optional<std::filesystem::path> program_dir;
  std::chrono::milliseconds probe_timeout{300};
  int wait_probes = 25;
  std::chrono::milliseconds pause{200};
  // Where the started server's standard error goes (created with its folder when missing); none,
  // or a file that cannot be opened: nowhere. Its standard input and output are /dev/null.
  std::optional<std::filesystem::path> error_log;
};

// The server's log in the application-data folder.
inline constexpr std::string_view kServerLogName = "quarn-server.log";

// The port the start-up step probes: 8465, or QUARN_LOCAL_SERVER_PORT when that is a port number
// from 1 to 65535 in plain decimal digits. The variable lets a second local set-up (a test run
// beside a user's own server) live on another port; auth.json's `port` must then name the same.
std::uint16_t local_server_port_from(const char* variable);
std::uint16_t local_server_port();

// The folder of the running executable (from /proc/self/exe), or none.
std::optional<std::filesystem::path> own_program_dir();

// True when a TCP connection to 127.0.0.1:`port` is established within `timeout`; the
// connection is closed at once.
bool probe_local_server(std::uint16_t port = kLocalServerPort,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(300));

// The start-up step: with the service base address, `local_server_port()`, this program's own
// folder and the server's log in `data_dir` (the application-data folder; none when unknown).
void ensure_local_server(const std::optional<std::filesystem::path>& data_dir);
// The same step with its parts given.
void ensure_local_server(std::string_view base_url, const LocalServerSettings& settings,
                         std::ostream& diagnostics);

}  // namespace quarn::auth_client
