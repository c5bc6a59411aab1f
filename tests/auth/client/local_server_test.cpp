#include "auth/client/local_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "http_client/fake_http_server.h"
#include "temp/temp_folder.h"
#include "test_files.h"
#include "wait/eventually.h"

namespace quarn::auth_client {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A program folder holding a fake quarn-server: a script that notes its process id and then
// listens on the test's port (or only notes that it ran).
class LocalServerTest : public ::testing::Test {
 protected:
  ~LocalServerTest() override {
    for (pid_t pid : started_) ::kill(pid, SIGTERM);
  }

  void install_server(bool listens) {
    std::ostringstream script;
    script << "#!/bin/sh\n"
           << "echo $$ > '" << (dir_ / "pid").string() << "'\n";
    if (listens) {
      script << "exec /usr/bin/python3 -c 'import socket, time\n"
             << "s = socket.socket()\n"
             << "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
             << "s.bind((\"127.0.0.1\", " << port_ << "))\n"
             << "s.listen(8)\n"
             << "time.sleep(60)'\n";
    }
    test::write_file(server_path(), script.str());
    ::chmod(server_path().c_str(), 0755);
  }

  fs::path server_path() const { return dir_ / "quarn-server"; }
  // The process id the fake server noted; the script may still be on its way there.
  std::optional<pid_t> started_pid(std::chrono::milliseconds wait = 0ms) {
    pid_t pid = 0;
    if (!test::eventually([&] { return static_cast<bool>(std::ifstream(dir_ / "pid") >> pid); },
                          wait)) {
      return std::nullopt;
    }
    started_.push_back(pid);
    return pid;
  }
  std::string run(std::string_view base_url, LocalServerSettings settings) {
    std::ostringstream diagnostics;
    ensure_local_server(base_url, settings, diagnostics);
    return diagnostics.str();
  }
  LocalServerSettings settings() const { return {.port = port_, .program_dir = dir_.path()}; }

  test::TempFolder dir_;
  std::vector<pid_t> started_;
  std::uint16_t port_ = test::free_loopback_port();
};

TEST_F(LocalServerTest, StartsTheServerDetachedAndWaitsUntilItListens) {
  install_server(/*listens=*/true);
  EXPECT_EQ(run("http://127.0.0.1:9999", settings()), "");
  EXPECT_TRUE(probe_local_server(port_));
  auto pid = started_pid();
  ASSERT_TRUE(pid);
  // Not our child and not in our session: it outlives the desktop program.
  EXPECT_NE(::getsid(*pid), ::getsid(0));
  EXPECT_NE(::getppid(), *pid);

  // Something answering on the port is taken as the running server: nothing new is started.
  fs::remove(dir_ / "pid");
  EXPECT_EQ(run("http://localhost:8080", settings()), "");
  EXPECT_FALSE(started_pid());
}

TEST_F(LocalServerTest, OnlyAddressesContainingTheLocalMarkersCount) {
  // The program folder is empty: a local address is told by the missing-binary line.
  const std::string missing = "quarn-server binary not found next to the app\n";
  const std::pair<std::string, std::string> cases[] = {
      {"http://127.0.0.1:8465", missing},
      {"http://localhost:3000/base", missing},
      {"https://my-localhost-box.example", missing},
      {"https://quarn.example/?next=127.0.0.1", missing},
      {"http://LOCALHOST:8465", ""},
      {"http://[::1]:8465", ""},
      {"https://quarn-trovik.app", ""},
  };
  for (const auto& [address, line] : cases) EXPECT_EQ(run(address, settings()), line) << address;

  LocalServerSettings unknown = settings();
  unknown.program_dir.reset();
  EXPECT_EQ(run("http://127.0.0.1:8465", unknown), missing);
}

TEST_F(LocalServerTest, CapitalLocalhostStartsNothing) {
  install_server(/*listens=*/true);
  EXPECT_EQ(run("http://LOCALHOST:8465", settings()), "");
  EXPECT_FALSE(started_pid());
  EXPECT_FALSE(probe_local_server(port_));
}

TEST_F(LocalServerTest, AServerThatCannotBeStartedIsReportedOnce) {
  fs::create_directory(server_path());
  EXPECT_EQ(run("http://127.0.0.1:8465", settings()),
            "could not start quarn-server: Permission denied\n");
  fs::remove(server_path());

  test::write_file(server_path(), "#!/bin/sh\n");
  ::chmod(server_path().c_str(), 0644);
  EXPECT_EQ(run("http://127.0.0.1:8465", settings()),
            "could not start quarn-server: Permission denied\n");
}

TEST_F(LocalServerTest, AServerThatNeverListensIsGivenUpSilently) {
  install_server(/*listens=*/false);
  LocalServerSettings quick = settings();
  quick.wait_probes = 3;
  quick.pause = 10ms;
  EXPECT_EQ(run("http://127.0.0.1:8465", quick), "");
  EXPECT_TRUE(started_pid(5s));
}

TEST(LocalServerPort, TheVariableCountsOnlyAsAWholePortNumber) {
  const std::pair<const char*, std::uint16_t> cases[] = {
      {nullptr, 8465}, {"", 8465},      {"9001", 9001}, {"65535", 65535},      {"1", 1},
      {"0", 8465},     {"65536", 8465}, {"-1", 8465},   {"+80", 8465},         {" 80", 8465},
      {"80 ", 8465},   {"80x", 8465},   {"0x50", 8465}, {"99999999999", 8465},
  };
  for (const auto& [text, port] : cases)
    EXPECT_EQ(local_server_port_from(text), port) << (text ? text : "(unset)");
}

// Where descriptor `fd` of process `pid` leads.
std::string descriptor_target(pid_t pid, int fd) {
  std::error_code ec;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), ec);
}

TEST_F(LocalServerTest, TheServerKeepsNoneOfTheCallersStandardStreams) {
  // A server that writes to both streams and then runs on, like a real one.
  test::write_file(server_path(), "#!/bin/sh\necho $$ > '" + (dir_ / "pid").string() +
                                      "'\necho to-output\necho to-errors >&2\nexec sleep 30\n");
  ::chmod(server_path().c_str(), 0755);
  LocalServerSettings quick = settings();
  quick.wait_probes = 1;
  quick.pause = 1ms;
  quick.error_log = dir_ / "data" / "quarn-server.log";  // its folder does not exist yet

  // The caller's standard output and error are a pipe, as in `quarn_trovik ... | cat`.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  int saved_out = ::dup(1);
  int saved_err = ::dup(2);
  ::dup2(pipe_fds[1], 1);
  ::dup2(pipe_fds[1], 2);
  std::string diagnostics = run("http://127.0.0.1:8465", quick);
  ::dup2(saved_out, 1);
  ::dup2(saved_err, 2);
  ::close(saved_out);
  ::close(saved_err);
  ::close(pipe_fds[1]);
  EXPECT_EQ(diagnostics, "");

  auto pid = started_pid(5s);
  ASSERT_TRUE(pid);
  // The pipe ends although the server still runs: nothing of it reaches the caller's reader.
  pollfd ready{pipe_fds[0], POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, 5000), 1) << "the server holds the caller's pipe open";
  char byte;
  EXPECT_EQ(::read(pipe_fds[0], &byte, 1), 0);
  ::close(pipe_fds[0]);
  EXPECT_EQ(::kill(*pid, 0), 0);

  EXPECT_EQ(descriptor_target(*pid, 0), "/dev/null");
  EXPECT_EQ(descriptor_target(*pid, 1), "/dev/null");
  EXPECT_EQ(descriptor_target(*pid, 2), quick.error_log->string());
  test::eventually([&] { return !test::file_bytes(*quick.error_log).empty(); }, 5s);
  EXPECT_EQ(test::file_bytes(*quick.error_log), "to-errors\n");
}

}  // namespace
}  // namespace quarn::auth_client
