// quarn-server: the account service as a program of its own. It reads auth.json, connects to
// and migrates the database, and serves until SIGINT or SIGTERM; then it takes no more requests,
// lets the answers in flight finish within a grace period, and stops. A configuration or
// start-up failure is one log line (common/log_line.h) and exit status 1, an argument it does
// not take status 2. The database URL is never printed.
// quarn-server --check: reads the settings as a start would (auth.json, QUARN_DATABASE_URL, the
// database URL's form) and ends, with 0 or that line: scripts/run asks before it sets anything up.
#include <malloc.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "auth/config/file_config.h"
#include "auth/core/auth_state.h"
#include "auth/core/expired_rows.h"
#include "auth/db/connect_options.h"
#include "auth/db/schema.h"
#include "auth/mail/outbox.h"
#include "auth/server/build_router.h"
#include "auth/server/server.h"
#include "bin/quarn-server/server_settings.h"
#include "common/log_line.h"
#include "common/utf8.h"

namespace {

using namespace quarn;

constexpr const char* kUsage =
    "Usage: quarn-server [--help]\n"
    "       quarn-server --check\n"
    "\n"
    "The Quarn Trovik account service: accounts and sessions, the website, mail, the app API,\n"
    "downloads and the update feed. It takes no arguments; it reads auth.json from the file\n"
    "QUARN_CONFIG names, else from $APPDATA, $XDG_CONFIG_HOME or $HOME followed by\n"
    "/com.quarn.trovik/auth.json, and QUARN_DATABASE_URL wins over its databaseUrl. Downloads\n"
    "come from releases/ and the update feed from updates.json beside this program, or from the\n"
    "folder QUARN_RELEASES_DIR and the file QUARN_UPDATES_FILE name. It serves until SIGINT or\n"
    "SIGTERM, then lets the answers in flight finish for up to 30 seconds. A configuration or\n"
    "start-up failure is one line on standard error and exit status 1. With --check it reads the\n"
    "settings as a start would (the database URL's form included, without connecting) and ends:\n"
    "with 0, or with that line and 1.\n";
// A command line that cannot be read, as for any other program.
constexpr int kExitUsage = 2;

// How long the answers in flight may take to finish once the server is told to stop: most take
// milliseconds; an export to a slow reader may not, and is cut at the end.
constexpr std::chrono::seconds kStopGrace{30};
// How often freed memory is given back to the system.
constexpr time_t kTrimSeconds = 5;

// `what` may quote outside text (a path from the environment, the configuration's own text, the
// database's answer): the log line shows it safely.
[[noreturn]] void give_up(const std::string& what) {
  log_line("quarn-server: ", what);
  std::exit(1);
}

std::optional<std::string> env_database_url() {
  const char* v = std::getenv("QUARN_DATABASE_URL");
  if (!v || !*v || !is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

// The configuration file; none when no file is named or found. A file that exists but cannot be
// read or parsed ends the program.
std::optional<auth_config::FileConfig> load_configuration() {
  auto path = auth_config::file_config_path(auth_config::ConfigEnvironment::from_process());
  if (!path) return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(*path, ec))) return std::nullopt;
  auto config = auth_config::read_file_config(*path);
  if (!config) give_up(path->string() + ": " + config.error());
  return std::move(config).value();
}

// "1 answer", "2 answers".
std::string answers(std::size_t n) { return std::to_string(n) + (n == 1 ? " answer" : " answers"); }

// Removes the URL and its password from a text before it is shown.
std::string without_secret(std::string text, const std::string& url) {
  if (url.empty()) return text;
  for (std::size_t at; (at = text.find(url)) != std::string::npos;)
    text.replace(at, url.size(), "<database URL>");
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  bool check_only = false;
  if (argc > 1) {
    const std::string_view first = argv[1];
    const bool help = first == "--help" || first == "-h";
    check_only = first == "--check" && argc == 2;
    if (help && argc == 2) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (!check_only) {
      log_line("quarn-server: ", std::string("unknown argument '") +
                                     argv[help || first == "--check" ? 2 : 1] +
                                     "' (quarn-server --help says what it takes)");
      return kExitUsage;
    }
  }
  // Signals are taken by sigwait below; block them before any thread starts so none takes them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  // Every connection is a descriptor: the soft limit's usual 1,024 would be reached long before
  // the server's own per-client caps.
  if (!server::raise_descriptor_limit()) {
    log_line("quarn-server: could not raise the limit of open files");
  }
  // Large blocks (bodies, reports, the password hash's memory) are mapped and given back to the
  // system when freed. By default the threshold rises to the largest block freed, after which
  // such blocks stay in the allocator's arenas: a burst of 64 sign-ins left 287 MiB behind
  // (bench/http/robustness: with a fixed threshold 2 MiB stay, with jemalloc 7 MiB).
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);

  std::optional<auth_config::FileConfig> file = load_configuration();
  auto settings = server_main::server_settings(file, env_database_url());
  if (!settings) give_up(settings.error());
  server_main::ServerSettings s = std::move(settings).value();
  if (auto url = db::parse_database_url(s.database_url); !url) {
    const char* source = env_database_url() ? "QUARN_DATABASE_URL" : "databaseUrl in auth.json";
    give_up(std::string("the database URL (") + source + ") is unusable: " + url.error().text());
  }
  if (check_only) return 0;

  auto runtime = server::Runtime::create();
  if (!runtime) give_up("cannot start threads: " + runtime.error());

  auto pool = db::connect_and_migrate(s.database_url);
  if (!pool) give_up("connect + migrate: " + without_secret(pool.error().text(), s.database_url));

  auto listener = server::bind_listener(*runtime.value(), s.bind_address, s.port);
  if (!listener) {
    give_up("cannot listen on " + s.bind_address + " port " + std::to_string(s.port) + ": " +
            listener.error());
  }
  uint16_t port = listener->port();
  server::ServeOptions serve_options;
  if (s.public_url.empty()) {
    s.public_url = server_main::default_public_url(s.bind_address, port);
    // Behind a proxy the browsers' origin is not this address: said once, when it shows.
    serve_options.on_forwarded = [](bool clients_told_apart) {
      log_line(server_main::proxy_without_public_url(clients_told_apart));
    };
  }
  s.service.public_url = s.public_url;

  auto state = auth::AuthState::create(std::move(s.service), std::move(pool).value(),
                                       system_clock(), std::make_unique<mail::SmtpOutbox>());
  // Expired sessions and spent mail links go now and then every hour, beside the requests.
  auth::ExpiredRowSweeper sweeper(state);
  server::Server server = server::serve(*runtime.value(), std::move(listener).value(),
                                        server::build_router(state), std::move(serve_options));
  std::printf("quarn-server listening on %s\n",
              server_main::default_public_url(s.bind_address, port).c_str());
  std::fflush(stdout);

  // Meanwhile what a burst freed goes back to the system now and then: the thousands of small
  // blocks of as many connections leave most of the allocator's pages free but kept
  // (bench/http/robustness, held: 9,000 connections left +87 MiB).
  int signal = 0;
  const timespec trim_every{kTrimSeconds, 0};
  for (;;) {
    signal = sigtimedwait(&stop_signals, nullptr, &trim_every);
    if (signal > 0) break;
    if (errno == EAGAIN) malloc_trim(0);
  }
  // The answers being given finish (a second signal ends the wait); nothing new is taken.
  log_line(std::string("quarn-server: stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM") +
           ", with " + answers(server.in_flight()) + " in flight (up to " +
           std::to_string(kStopGrace.count()) + " s to finish)");
  server.stop_taking();
  const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
  const timespec poll{0, 50'000'000};
  while (server.in_flight() > 0 && std::chrono::steady_clock::now() < deadline) {
    if (sigtimedwait(&stop_signals, nullptr, &poll) > 0) break;
  }
  const std::size_t cut = server.in_flight();
  runtime.value()->shutdown();
  if (cut == 0) {
    log_line("quarn-server: stopped");
  } else {
    log_line("quarn-server: stopped, cutting off " + answers(cut) + " still in flight");
  }
  return 0;
}
