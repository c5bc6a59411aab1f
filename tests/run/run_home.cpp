#include "run_home.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "git/git_fixture.h"
#include "http_client/fake_http_server.h"

namespace quarn::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The account name, as scripts/run takes it from `id -un`.
std::string user_name() {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
    return found->pw_name;
  return std::to_string(::getuid());
}

Finished finish_program(StartedProgram& program, std::chrono::seconds limit) {
  Finished finished;
  if (auto code = program.wait(limit)) finished.code = *code;
  finished.out = file_text(program.output_dir() / "stdout.txt");
  finished.err = program.err();
  return finished;
}

// A program run to its end, with its output.
Finished run_to_end(const std::string& program, const std::vector<std::string>& args,
                    const std::vector<std::string>& env, const fs::path& output_dir,
                    std::chrono::seconds limit) {
  StartedProgram started(program, args, env, output_dir);
  return finish_program(started, limit);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    result.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return result;
}

}  // namespace

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The files of a process in /proc fail to read once it has ended, and the stream library
  // throws for a failed read whatever its exception mask says.
  try {
    return std::string(std::istreambuf_iterator<char>(in), {});
  } catch (const std::ios_base::failure&) {
    return {};
  }
}

static bool process_alive(int pid) {
  // A zombie has ended; only its parent's bookkeeping is left.
  std::string stat = file_text("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

bool port_answers(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return connected;
}

fs::path make_awkward_repository(const fs::path& parent) {
  GitFixture repo;
  repo.write("src/engine.cpp", "int run(int a) {\n  if (a) return 1;\n  return 0;\n}\n");
  repo.write("src/engine.h", "int run(int a);\n");
  repo.commit("start the engine", 1'700'000'000);
  repo.write("src/engine.cpp", "int run(int a) {\n  if (a > 1) return 2;\n  return 0;\n}\n");
  repo.write("src/engine.h", "int run(int a);  // a > 1 only\n");
  repo.commit("fix crash in run", 1'700'086'400);
  fs::path copy = parent / "repo \"quoted\" \\ $HOME";
  fs::copy(repo.path(), copy, fs::copy_options::recursive);
  return copy;
}

RunHome::RunHome() {
  fs::create_directories(home());
  port_ = free_loopback_port();
}

RunHome::~RunHome() {
  // What a failed test left running: only the run's own records are stopped.
  run_to_end(QUARN_SOURCE_DIR "/scripts/run", {"--stop"}, environment(), next_output_dir(), 120s);
}

fs::path RunHome::data() const { return home() / ".local" / "share" / "com.quarn.trovik"; }
fs::path RunHome::config() const { return home() / "com.quarn.trovik" / "auth.json"; }

std::vector<std::string> RunHome::environment(const std::vector<std::string>& more) const {
  std::vector<std::string> env{
      "PATH=/usr/sbin:/usr/bin:/sbin:/bin",
      "HOME=" + home().string(),
      "USER=" + user_name(),
      "LANG=C.UTF-8",
      "QUARN_RUN_BUILD_DIR=" QUARN_BUILD_DIR,
      "QUARN_LOCAL_SERVER_PORT=" + std::to_string(port_),
      "NO_AT_BRIDGE=1",
      // The programs end with _Exit or by a signal; the web engine's memory is not ours.
      "ASAN_OPTIONS=detect_leaks=0",
  };
  if (const char* ubsan = std::getenv("UBSAN_OPTIONS"))
    env.push_back(std::string("UBSAN_OPTIONS=") + ubsan);
  for (const std::string& entry : more) {
    const std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.starts_with(name); });
    env.push_back(entry);
  }
  return env;
}

fs::path RunHome::next_output_dir() { return root_ / ("output-" + std::to_string(++outputs_)); }

std::unique_ptr<StartedProgram> RunHome::start(const std::vector<std::string>& args,
                                               const std::vector<std::string>& more_env) {
  return std::make_unique<StartedProgram>(QUARN_SOURCE_DIR "/scripts/run", args,
                                          environment(more_env), next_output_dir());
}

Finished RunHome::finish(StartedProgram& program, std::chrono::seconds limit) {
  return finish_program(program, limit);
}

Finished RunHome::run(const std::vector<std::string>& args,
                      const std::vector<std::string>& more_env, std::chrono::seconds limit) {
  return run_to_end(QUARN_SOURCE_DIR "/scripts/run", args, environment(more_env), next_output_dir(),
                    limit);
}

std::optional<std::string> RunHome::command(const std::string& name, const std::string& args,
                                            std::string* failure) {
  Finished done = run_to_end(QUARN_BUILD_DIR "/bin/quarn_trovik", {"--headless", name, args},
                             environment(), next_output_dir(), 120s);
  const std::string prefix = "ok " + name + " ";
  for (const std::string& line : lines(done.out)) {
    if (line.starts_with(prefix)) return line.substr(prefix.size());
  }
  if (failure) *failure = done.out + done.err;
  return std::nullopt;
}

namespace {

// The live processes whose command line holds each of `arguments`.
std::vector<int> processes_with(const std::vector<std::string>& arguments) {
  std::vector<int> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string cmdline = file_text(entry.path() / "cmdline");
    const bool all = std::all_of(arguments.begin(), arguments.end(), [&](const std::string& a) {
      return cmdline.find(a) != std::string::npos;
    });
    if (all && process_alive(std::stoi(name))) found.push_back(std::stoi(name));
  }
  return found;
}

}  // namespace

std::string RunHome::datadir_argument() const {
  return "--datadir=" + (data() / "mariadb" / "data").string() + '\0';
}

std::vector<int> RunHome::mariadb_processes() const { return processes_with({datadir_argument()}); }

std::vector<int> RunHome::mariadb_servers() const {
  // The setup's own short-lived server has no pid file; the run's has.
  return processes_with({datadir_argument(), "--pid-file="});
}

std::vector<std::string> RunHome::query(const std::string& sql) const {
  fs::path out = root_ / ("query-" + std::to_string(::getpid()));
  Finished done = run_to_end("mariadb",
                             {"--no-defaults", "-S", (data() / "mariadb" / "sock").string(), "-u",
                              user_name(), "-N", "-B", "quarn", "-e", sql},
                             environment(), out, 30s);
  return lines(done.out);
}

}  // namespace quarn::test
