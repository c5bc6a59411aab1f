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

struct LocalServerSettings {
  std::uint16_t port = 8465;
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

// The folder of the running executable (from /proc/self/exe), or none.
std::optional<std::filesystem::path> own_program_dir();

// True when a TCP connection to 127.0.0.1:`port` is established within `timeout`; the
// connection is closed at once.
bool probe_local_server(std::uint16_t port = 8465,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(300));

// The start-up step: with the service base address, port 8465, this program's own folder and
// the server's log in `data_dir` (the application-data folder; none when it is unknown).
void ensure_local_server(const std::optional<std::filesystem::path>& data_dir);
// The same step with its parts given.
void ensure_local_server(std::string_view base_url, const LocalServerSettings& settings,
                         std::ostream& diagnostics);

}  // namespace quarn::auth_client
