// scripts/run without a display, on an empty home folder: two runs at once both analyse and
// report, the private MariaDB and the auth.json are made once, everything a run started is
// stopped by the last run (or left running on request and stopped by --stop), and nothing else
// is touched. Wrong input ends with a reason and a non-zero exit code before anything starts.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "common/unique_fd.h"
#include "db/fresh_database.h"
#include "git/git_fixture.h"
#include "http_client/fake_http_server.h"
#include "json/read.h"
#include "process/other_user_service.h"
#include "process/spawn.h"
#include "run_home.h"
#include "wait/eventually.h"

namespace quarn::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The report path a headless run printed ("...; the report: PATH").
fs::path report_path(const std::string& out) {
  std::smatch found;
  if (!std::regex_search(out, found, std::regex("the report: (.*\\.md)\n"))) return {};
  return found[1].str();
}

Finished run_helper(RunHome& home, const std::vector<std::string>& args) {
  StartedProgram helper(QUARN_SOURCE_DIR "/scripts/run-helper", args, home.environment(),
                        home.root() / "helper-output");
  return home.finish(helper, 60s);
}

// A TCP port on 127.0.0.1 held open by someone else.
class Listener {
 public:
  explicit Listener(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    int on = 1;  // the stopped server's connections may still be waiting out their time
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    listening_ =
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 4) == 0;
  }
  ~Listener() { ::close(fd_); }
  bool listening() const { return listening_; }

 private:
  int fd_;
  bool listening_ = false;
};

TEST(RunScript, TwoRunsOnAnEmptyHomeShareOneSetUpAndTheLastStopsWhatTheyStarted) {
  FreshDatabase other_mariadb;  // a MariaDB the runs did not start: it must keep serving
  RunHome home;
  const fs::path repo = make_awkward_repository(home.root());

  auto first = home.start({repo.string(), R"({"topN": 5})"});
  auto second = home.start({repo.string(), R"({"topN": 5})"});
  const Finished runs[] = {home.finish(*first, 240s), home.finish(*second, 240s)};
  std::string all_out;
  std::vector<fs::path> reports;
  for (const Finished& run : runs) {
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("| # | File | Score |"));
    EXPECT_THAT(run.out, HasSubstr("`src/engine.cpp`"));
    EXPECT_TRUE(run.out.ends_with("run: done\n")) << run.out;
    reports.push_back(report_path(run.out));
    // The report is beside the scan history and names the repository exactly, quote and all.
    EXPECT_EQ(reports.back().parent_path(), home.data() / "reports");
    EXPECT_THAT(file_text(reports.back()), HasSubstr("`" + repo.string() + "`"));
    all_out += run.out;
  }
  EXPECT_NE(reports[0], reports[1]) << "each run names the scan it saved";
  EXPECT_EQ(count_of(all_out, "creating a private MariaDB"), 1) << all_out;
  EXPECT_EQ(count_of(all_out, "wrote " + home.config().string()), 1) << all_out;
  EXPECT_EQ(count_of(all_out, "run: stopped mariadb"), 1) << all_out;

  // The new auth.json: the local server on the run's port over the private database, readable
  // by its owner only (the database URL holds a password).
  auto config = json::parse(file_text(home.config()));
  ASSERT_TRUE(config.ok());
  const std::string url = config->find("databaseUrl")->as_string();
  EXPECT_TRUE(std::regex_match(url, std::regex("mysql://quarn:[A-Za-z0-9_-]+@127\\.0\\.0\\.1:"
                                               "[0-9]+/quarn")))
      << url;
  EXPECT_EQ(config->find("port")->as_unsigned(), home.port());
  EXPECT_EQ(config->find("serverUrl")->as_string(), home.base_url());
  struct stat info {};
  ASSERT_EQ(::stat(home.config().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Both runs ended: nothing they started is left, and the other MariaDB still answers.
  EXPECT_FALSE(port_answers(home.port()));
  EXPECT_EQ(home.mariadb_processes(), std::vector<int>{});
  EXPECT_EQ(other_mariadb.value("SELECT 1"), "1");

  // Another program took the private MariaDB's port meanwhile: it moves, and the auth.json that
  // named it follows.
  const std::string old_port = file_text(home.data() / "mariadb" / "port");
  {
    Listener squatter(static_cast<uint16_t>(std::stoi(old_port)));
    ASSERT_TRUE(squatter.listening());
    Finished moved = home.run({repo.string()});
    ASSERT_EQ(moved.code, 0) << moved.out << moved.err;
    EXPECT_THAT(moved.out, HasSubstr("the private MariaDB moved to port"));
  }
  const std::string new_port = file_text(home.data() / "mariadb" / "port");
  EXPECT_NE(new_port, old_port);
  EXPECT_EQ(json::parse(file_text(home.config()))->find("databaseUrl")->as_string(),
            std::regex_replace(url, std::regex(":[0-9]+/quarn$"),
                               ":" + new_port.substr(0, new_port.find('\n')) + "/quarn"));

  // An analysis the program refuses is an error with its reason, not "done".
  Finished refused = home.run({repo.string(), R"({"topN": "all"})"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_THAT(refused.err, HasSubstr("run: the analysis failed: "));
  EXPECT_THAT(refused.out, Not(HasSubstr("run: done")));

  // Kept running on request, also past a later plain run, until --stop.
  Finished kept = home.run({repo.string()}, {"QUARN_KEEP_RUNNING=1"});
  ASSERT_EQ(kept.code, 0) << kept.out << kept.err;
  EXPECT_THAT(kept.out, HasSubstr("stop them with: scripts/run --stop"));
  Finished plain = home.run({repo.string()});
  ASSERT_EQ(plain.code, 0) << plain.out << plain.err;
  EXPECT_THAT(plain.out, HasSubstr("stop them with: scripts/run --stop"));
  EXPECT_TRUE(port_answers(home.port()));
  EXPECT_EQ(home.mariadb_processes().size(), 1u);

  Finished stopped = home.run({"--stop"});
  EXPECT_EQ(stopped.code, 0) << stopped.err;
  EXPECT_THAT(stopped.out, HasSubstr("run: stopped quarn-server"));
  EXPECT_THAT(stopped.out, HasSubstr("run: stopped mariadb"));
  EXPECT_FALSE(port_answers(home.port()));
  EXPECT_EQ(home.mariadb_processes(), std::vector<int>{});
  EXPECT_THAT(home.run({"--stop"}).out, HasSubstr("run: nothing to stop"));
  EXPECT_EQ(other_mariadb.value("SELECT 1"), "1");
}

// The Markdown report of a headless run that is interrupted, or whose write fails, while the
// report is being written: the programs of this build, except that the save is done by a
// stand-in that writes part of a report and then fails or interrupts the run as Ctrl-C does.
TEST(RunScript, AnInterruptedOrFailedReportLeavesNoFileBehind) {
  struct Case {
    const char* what;
    const char* save;  // the stand-in's shell commands once it has written part of the report
    int code;
    const char* says;
  };
  const Case cases[] = {
      {"failed write", "echo 'error save_markdown_report \"No space left on device\"'", 1,
       "could not write the report: No space left on device"},
      {"Ctrl-C", "kill -INT \"$PPID\"; exit 130", 130, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunHome home;
    const fs::path repo = make_awkward_repository(home.root());
    const fs::path bin = home.root() / "build" / "bin";
    fs::create_directories(bin);
    fs::create_symlink(QUARN_BUILD_DIR "/bin/quarn-server", bin / "quarn-server");
    // Words are the checks and the analysis; the report is saved from standard input.
    std::ofstream(bin / "quarn_trovik")
        << "#!/bin/sh\n"
           "[ \"$#\" -gt 1 ] && exec '" QUARN_BUILD_DIR
           "/bin/quarn_trovik' \"$@\"\n"
           "for f in \"$HOME\"/.local/share/com.quarn.trovik/reports/.writing-*; do\n"
           "  printf '# Quarn Trovik report\\n' > \"$f\"\n"
           "done\n"
        << c.save << "\n";
    fs::permissions(bin / "quarn_trovik", fs::perms::owner_all);

    Finished run = home.run({"--headless", repo.string()},
                            {"QUARN_RUN_BUILD_DIR=" + (home.root() / "build").string(),
                             "QUARN_SERVER_URL=http://offline.invalid"});
    EXPECT_EQ(run.code, c.code) << run.out << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.says));
    EXPECT_THAT(run.out, Not(HasSubstr("run: done")));
    // The scan was stored; no report, whole or in part, is left.
    EXPECT_THAT(file_text(home.data() / "history" / "index.json"), HasSubstr("\"repoPath\""));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(home.data() / "reports"))
      left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{});
  }
}

// A reader that goes away (`scripts/run | head`) and Ctrl-C, SIGTERM or SIGHUP while the private
// MariaDB starts (before it answers) end the run with the shell's code, without a traceback, and
// with everything it started stopped and its temporary folder gone.
TEST(RunScript, AReaderThatGoesAwayOrASignalDuringTheStartLeavesNothingBehind) {
  RunHome home;
  const fs::path repo = make_awkward_repository(home.root());
  const fs::path temporary = home.root() / "tmp";
  fs::create_directories(temporary);
  const std::string tmpdir = "TMPDIR=" + temporary.string();
  auto nothing_left = [&] {
    EXPECT_EQ(home.mariadb_processes(), std::vector<int>{});
    EXPECT_FALSE(port_answers(home.port()));
    EXPECT_TRUE(fs::is_empty(temporary));
  };

  StartedProgram piped("/bin/bash",
                       {"-c", "\"$0\" --headless \"$1\" | head -n 3; echo \"${PIPESTATUS[*]}\" >&2",
                        QUARN_SOURCE_DIR "/scripts/run", repo.string()},
                       home.environment({tmpdir}), home.root() / "piped");
  Finished cut = home.finish(piped, 240s);
  EXPECT_EQ(cut.code, 0);
  EXPECT_EQ(std::count(cut.out.begin(), cut.out.end(), '\n'), 3) << cut.out;
  EXPECT_EQ(cut.err, "141 0\n");
  nothing_left();

  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    auto run = home.start({"--headless", repo.string()}, {tmpdir});
    // The server itself, not the short-lived one that sets a data folder up (the piped run may
    // have been cut before its folder was whole): a signal then would come before any start.
    std::vector<int> started;
    for (auto until = std::chrono::steady_clock::now() + 60s;
         (started = home.mariadb_servers()).empty() && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_FALSE(started.empty()) << "the private MariaDB never started";
    ASSERT_EQ(::kill(run->pid(), signal), 0);
    Finished stopped = home.finish(*run, 120s);
    EXPECT_EQ(stopped.code, 128 + signal) << stopped.out << stopped.err;
    EXPECT_THAT(stopped.out, HasSubstr("run: stopped mariadb"));
    nothing_left();
  }
}

// On a terminal the run says where the analysis stands on one line, rewritten in place and
// cleared before the next line; a folder's name shows as marks there, as everywhere on the
// terminal (no title set, no text turned around).
TEST(RunScript, OnATerminalProgressIsOneLineAndNamesAreMarks) {
  RunHome home;
  const fs::path parent = home.root() / "title\x1b]0;PWNED\x07 \u202eevil";
  fs::create_directories(parent);
  const fs::path repo = make_awkward_repository(parent);
  int terminal = -1;
  // An address that is not local: the run sets up no database for it.
  std::vector<std::string> env =
      home.environment({"TERM=xterm", "QUARN_SERVER_URL=http://offline.invalid"});
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = QUARN_SOURCE_DIR "/scripts/run";
  std::string headless = "--headless";
  std::string folder = repo.string();
  char* argv[] = {program.data(), headless.data(), folder.data(), nullptr};
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::execve(argv[0], argv, envp.data());
    ::_exit(127);
  }
  std::string seen;
  char buffer[4096];
  for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;) seen.append(buffer, n);
  ::close(terminal);
  EXPECT_EQ(WEXITSTATUS(wait_for_exit(pid)), 0) << seen;

  const std::string shown = home.root().string() +
                            "/title\u27e8U+001B\u27e9]0;PWNED\u27e8U+0007\u27e9 "
                            "\u27e8U+202E\u27e9evil/repo \"quoted\" \\ $HOME";
  EXPECT_THAT(seen, HasSubstr("run: analysing " + shown + "\r\n"));
  const size_t line = seen.find("run: opening the repository (0 s)");
  ASSERT_NE(line, std::string::npos) << seen;
  const size_t cleared = seen.find("\r\x1b[K", line);
  ASSERT_NE(cleared, std::string::npos) << seen;
  // Until it is cleared the line is only rewritten in place, never ended.
  EXPECT_EQ(seen.substr(line, cleared - line).find('\n'), std::string::npos) << seen;
  EXPECT_TRUE(seen.substr(cleared + 4).starts_with("run: ")) << seen;
  EXPECT_THAT(seen, Not(HasSubstr("\x1b]"))) << seen;
  EXPECT_THAT(seen, Not(HasSubstr("\u202e"))) << seen;
  EXPECT_THAT(seen, HasSubstr("run: done"));
}

// Where standard error is no terminal (a log, a CI job), the progress is plain lines a few
// seconds apart, without a control character, naming what the events tell; it ends when the
// analysis says it has ended.
TEST(RunHelper, ProgressToALogIsPlainLinesThatEndWithTheAnalysis) {
  RunHome home;
  const fs::path events = home.root() / "analysis.out";
  std::ofstream(events) << "event analysis-progress {\"phase\":\"commits\",\"current\":12345}\n";
  StartedProgram helper(QUARN_SOURCE_DIR "/scripts/run-helper",
                        {"progress", events.string(), std::to_string(::getpid())},
                        home.environment(), home.root() / "progress-output");
  ASSERT_TRUE(helper.started());
  EXPECT_TRUE(eventually([&] { return helper.err().find('\n') != std::string::npos; }, 30s));
  std::ofstream(events, std::ios::app) << "ok analyze_repo {}\n";
  const std::optional<int> code = helper.wait(30s);
  ASSERT_TRUE(code.has_value()) << "it did not end with the analysis";
  EXPECT_EQ(*code, 0);
  EXPECT_THAT(helper.err(), ::testing::MatchesRegex(
                                "(run: reading the history: 12,345 commits \\([0-9]+ s\\)\n)+"));
}

// The local server's port held by another user's account server: the run says so before it sets
// anything up, and neither its program nor its scans meet that server.
TEST(RunScript, AnotherUsersServerOnTheLocalPortIsNamedBeforeAnythingIsMade) {
  RunHome home;
  OtherUsersService theirs(home.port());
  if (!theirs.running()) GTEST_SKIP() << OtherUsersService::skip_reason();
  const fs::path repo = make_awkward_repository(home.root());
  Finished run = home.run({"--headless", repo.string()});
  EXPECT_EQ(run.code, 1) << run.out << run.err;
  EXPECT_EQ(run.err, "run: port " + std::to_string(home.port()) +
                         " on 127.0.0.1 is taken by another user's service (uid 4242), so your "
                         "local account server cannot listen there and nothing of yours is sent "
                         "to it; choose another port for the new set-up, for example: "
                         "QUARN_LOCAL_SERVER_PORT=8466 scripts/run\n");
  EXPECT_THAT(run.out, Not(HasSubstr("run: analysing")));
  EXPECT_FALSE(fs::exists(home.data() / "mariadb"));
  EXPECT_FALSE(fs::exists(home.config()));
}

// config-move-db rewrites auth.json, which holds the database password, through a temporary of
// its own: a link planted where a temporary of a fixed name would go receives nothing.
TEST(RunHelper, MovingTheDatabaseNeverWritesThroughAPlantedLink) {
  RunHome home;
  const fs::path folder = home.root() / "config";
  fs::create_directories(folder);
  const fs::path config = folder / "auth.json";
  const fs::path stolen = home.root() / "stolen";
  std::ofstream(config) << R"({"databaseUrl": "mysql://quarn:pw@127.0.0.1:1/quarn", "port": 8465})";
  fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(stolen, folder / "auth.json.new");

  Finished moved =
      run_helper(home, {"config-move-db", config.string(), "mysql://quarn:pw@127.0.0.1:1/quarn",
                        "mysql://quarn:pw@127.0.0.1:2/quarn"});
  ASSERT_EQ(moved.code, 0) << moved.err;
  EXPECT_FALSE(fs::exists(stolen));
  EXPECT_EQ(json::parse(file_text(config))->find("databaseUrl")->as_string(),
            "mysql://quarn:pw@127.0.0.1:2/quarn");
  struct stat info {};
  ASSERT_EQ(::stat(config.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"auth.json", "auth.json.new"}));
}

// auth.json may be a link the user made. A new one is never written through a link, and one
// that names nothing is refused with a sentence; an existing one is rewritten where the link
// points, and stays a link.
TEST(RunHelper, AnAuthJsonThatIsALinkIsWrittenWhereItPointsOrRefusedWithASentence) {
  RunHome home;
  const fs::path folder = home.root() / "config";
  const fs::path kept = home.root() / "dotfiles";
  fs::create_directories(folder);
  fs::create_directories(kept);
  const fs::path config = folder / "auth.json";

  fs::create_symlink(kept / "auth.json", config);
  Finished dangling = run_helper(
      home, {"config-write", config.string(), "mysql://quarn:pw@127.0.0.1:1/quarn", "8465"});
  EXPECT_EQ(dangling.code, 1);
  EXPECT_EQ(dangling.err, config.string() + " is a link to " + (kept / "auth.json").string() +
                              ", which does not exist: create that file, or remove the link so "
                              "that scripts/run writes a new auth.json\n");
  EXPECT_FALSE(fs::exists(kept / "auth.json"));

  std::ofstream(kept / "auth.json")
      << R"({"databaseUrl": "mysql://quarn:pw@127.0.0.1:1/quarn", "port": 8465})";
  Finished moved =
      run_helper(home, {"config-move-db", config.string(), "mysql://quarn:pw@127.0.0.1:1/quarn",
                        "mysql://quarn:pw@127.0.0.1:2/quarn"});
  ASSERT_EQ(moved.code, 0) << moved.err;
  EXPECT_TRUE(fs::is_symlink(config));
  EXPECT_EQ(json::parse(file_text(kept / "auth.json"))->find("databaseUrl")->as_string(),
            "mysql://quarn:pw@127.0.0.1:2/quarn");
}

// A Ctrl-C while the helper works ends it as it ends any program: no Python traceback.
TEST(RunHelper, ACtrlCEndsItWithoutATraceback) {
  RunHome home;
  const fs::path fifo = home.root() / "answers";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path err = home.root() / "helper-err";
  pid_t pid = spawn_program(
      {QUARN_SOURCE_DIR "/scripts/run-helper", "answer", "analyze_repo", fifo.string()}, {}, err);
  ASSERT_GT(pid, 0);

  // The helper is reading once the FIFO has a reader: its open then takes this writer, and its
  // read waits for lines that never come.
  UniqueFd writer;
  for (auto until = std::chrono::steady_clock::now() + 60s;
       !writer.valid() && std::chrono::steady_clock::now() < until;) {
    writer = UniqueFd(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (!writer.valid()) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(writer.valid()) << "the helper never opened the file";
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  int status = wait_for_exit(pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_EQ(file_text(err), "");
}

TEST(RunScript, WrongInputEndsWithItsReasonBeforeAnythingStarts) {
  RunHome home;
  const fs::path plain = home.root() / "plain folder";
  fs::create_directories(plain);
  const fs::path repo = make_awkward_repository(home.root());
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string says;
  };
  const fs::path not_text = home.root() / "bad\xffname";
  fs::create_directories(not_text);
  const Case cases[] = {
      {{(home.root() / "missing").string()}, 1, "missing: no such folder"},
      {{not_text.string()},
       1,
       "the folder's path is not UTF-8 text, which the analysis needs to keep it: " +
           home.root().string() + "/bad\u27e80xFF\u27e9name; rename the folder"},
      {{(repo / "src" / "engine.cpp").string()},
       1,
       (repo / "src" / "engine.cpp").string() + " is not a folder"},
      {{plain.string()}, 1, plain.string() + " is not a Git repository"},
      {{repo.string(), "{topN: 5}"}, 1, "OPTIONS_JSON is not JSON"},
      {{"--bogus"}, 2, "unknown option --bogus"},
      {{repo.string(), "{}", "extra"}, 2, "run: too many arguments"},
      {{"--stop", repo.string()}, 2, "run: --stop takes no arguments"},
  };
  for (const Case& c : cases) {
    Finished run = home.run(c.args);
    EXPECT_EQ(run.code, c.code) << c.args[0] << "\n" << run.out << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.says)) << c.args[0];
    EXPECT_THAT(run.out, Not(HasSubstr("run: done"))) << c.args[0];
  }
  // A repository of another user is one, which git reads only when told to trust it: that is
  // the reason given, not "not a Git repository". Only root can give a folder to another user.
  if (::geteuid() == 0) {
    const fs::path theirs = home.root() / "theirs";
    fs::copy(repo, theirs, fs::copy_options::recursive);
    for (const auto& entry : fs::recursive_directory_iterator(theirs)) {
      ASSERT_EQ(::lchown(entry.path().c_str(), 4242, 4242), 0);
    }
    ASSERT_EQ(::lchown(theirs.c_str(), 4242, 4242), 0);
    Finished run = home.run({theirs.string()});
    EXPECT_EQ(run.code, 1) << run.out << run.err;
    EXPECT_THAT(run.err, HasSubstr("run: " + theirs.string() +
                                   " is a Git repository of another user (uid 4242), which git "
                                   "reads only when its safe.directory setting names it; if you "
                                   "trust that user: git config --global --add safe.directory "));
    EXPECT_THAT(run.err, Not(HasSubstr("is not a Git repository")));
  }
  EXPECT_FALSE(fs::exists(home.data() / "mariadb"));
  EXPECT_FALSE(fs::exists(home.config()));

  // Another program on the local server's port: named, with how to choose another, before
  // anything is set up; with an auth.json, the port to change is the one it names.
  {
    Listener squatter(home.port());
    ASSERT_TRUE(squatter.listening());
    const std::string taken =
        "port " + std::to_string(home.port()) + " on 127.0.0.1 is taken by another program";
    Finished fresh = home.run({repo.string()});
    EXPECT_EQ(fresh.code, 1) << fresh.out << fresh.err;
    EXPECT_THAT(fresh.err, HasSubstr(taken));
    EXPECT_THAT(fresh.err, HasSubstr("QUARN_LOCAL_SERVER_PORT=8466 scripts/run"));
    EXPECT_FALSE(fs::exists(home.config()));
    EXPECT_FALSE(fs::exists(home.data() / "mariadb"));

    fs::create_directories(home.config().parent_path());
    std::ofstream(home.config()) << R"({"port": )" << home.port() << "}";
    Finished configured = home.run({repo.string()});
    EXPECT_EQ(configured.code, 1) << configured.out << configured.err;
    EXPECT_THAT(configured.err, HasSubstr(taken));
    EXPECT_THAT(configured.err, HasSubstr("give port and serverUrl in " + home.config().string()));
    fs::remove(home.config());
  }

  Finished help = home.run({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_THAT(help.out, HasSubstr("usage: scripts/run [--headless] [REPOSITORY [OPTIONS_JSON]]"));
}

// A fake account service on this machine that takes uploads with a given answer, and a session
// stored in the home folder, so that the run's program uploads its scan there. Its address is
// written so that scripts/run sets up no local service for it.
class UploadService {
 public:
  explicit UploadService(RunHome& home, std::string answer) : answer_(std::move(answer)) {
    fs::create_directories(home.data());
    std::ofstream(home.data() / "session.token") << "5f2d8c0e4b7a9361d5e8f0a2c4b6d8e1";
    fs::permissions(home.data() / "session.token", fs::perms::owner_read | fs::perms::owner_write);
  }
  std::string url() const {
    return "QUARN_SERVER_URL=http://127.1:" + std::to_string(server_.port());
  }
  int uploads() const {
    const std::vector<ReceivedRequest> seen = server_.requests();
    return static_cast<int>(std::count_if(seen.begin(), seen.end(), [](const ReceivedRequest& r) {
      return r.path() == "/app/scans";
    }));
  }

 private:
  std::string answer_;
  FakeHttpServer server_{[this](const ReceivedRequest& request) {
    return request.path() == "/app/scans" ? answer_ : http_answer(404, "Not Found", "{}");
  }};
};

// What became of the scan's upload is what the run says, from the program's own account of it:
// here not taken, with the reason and what helps, a proxy's refusal as too large told apart from
// the service's own (the sentence for each outcome: RunHelper below; a scan sent: the run of
// FileNamesShowAsMarksOneRowPerFile). The analysis and its report are done: exit code 0.
TEST(RunOutcome, AScanAProxyRefusedIsSaidWithWhatHelps) {
  RunHome home;
  const fs::path repo = make_awkward_repository(home.root());
  UploadService service(home, http_answer(413, "Request Entity Too Large",
                                          "<html><head><title>413 Request Entity Too Large</title>"
                                          "</head><body><center>nginx</center></body></html>",
                                          {}, "text/html"));
  Finished run = home.run({"--headless", repo.string()}, {service.url()});
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("run: the account service did not take the scan: a proxy in front "
                                 "of the account service refused the scan ("));
  EXPECT_THAT(run.out, HasSubstr("raise that proxy's limit on request bodies to at least 8 MiB"));
  EXPECT_THAT(run.out, Not(HasSubstr("scan was sent")));
  EXPECT_TRUE(run.out.ends_with("run: done\n")) << run.out;
  EXPECT_EQ(service.uploads(), 1);
}

// The sentence for each outcome the program tells (its event "scan-upload"), and for none (the
// scan was not stored): never "sent" for a scan that was not.
TEST(RunHelper, SaysWhatBecameOfTheUploadForEveryOutcome) {
  RunHome home;
  const fs::path output = home.root() / "analysis.out";
  const std::string later = "; it stays in the history, and the next sync sends it";
  const std::pair<std::string, std::string> cases[] = {
      {R"({"id":"1","outcome":"uploaded","reason":null})",
       "the scan was sent to the account service\n"},
      {R"({"id":"1","outcome":"signed-out","reason":"not signed in"})",
       "not signed in, so the scan stays on this machine (sign in in the window to upload it)\n"},
      {R"({"id":"1","outcome":"deferred","reason":"the account service at http://127.0.0.1:8465 did not answer"})",
       "the scan was not sent: the account service at http://127.0.0.1:8465 did not answer" +
           later},
      {R"({"id":"1","outcome":"rejected","reason":"the account service answered 400 Bad Request"})",
       "the account service did not take the scan: the account service answered 400 Bad Request; "
       "it stays in the history, and the next sync offers it again\n"},
      {R"({"id":"1","outcome":"deferred","reason":"\u001b]0;PWNED\u0007"})",
       "the scan was not sent: \u27e8U+001B\u27e9]0;PWNED\u27e8U+0007\u27e9" + later},
      {"", "the scan is not in the history, so it was not sent to the account service\n"},
  };
  for (const auto& [event, says] : cases) {
    std::ofstream(output) << "event analysis-progress {}\n"
                          << (event.empty() ? "" : "event scan-upload " + event + "\n")
                          << "ok analyze_repo {}\n";
    Finished told = run_helper(home, {"upload", output.string()});
    EXPECT_EQ(told.code, 0) << told.err;
    EXPECT_TRUE(told.out.starts_with(says)) << told.out;
  }
}

// A repository's file names cannot drive the terminal that shows the run: escape sequences, a
// title, a right-to-left override and line breaks show as marks, as the window shows them, and
// every file keeps its one row of the hotspot table. The Markdown file keeps the names as they are.
// The scan went to the account service, and the run says so.
TEST(RunOutcome, FileNamesShowAsMarksOneRowPerFile) {
  RunHome home;
  const std::vector<std::pair<std::string, std::string>> names{
      {"src/clear\x1b[2J\x1b[H.c", "src/clear\u27e8U+001B\u27e9[2J\u27e8U+001B\u27e9[H.c"},
      {"src/title\x1b]0;PWNED\x07.c", "src/title\u27e8U+001B\u27e9]0;PWNED\u27e8U+0007\u27e9.c"},
      {"src/evil\u202egnp.js", "src/evil\u27e8U+202E\u27e9gnp.js"},
      {"src/line\nbreak.c", "src/line\u27e8U+000A\u27e9break.c"},
      {"src/carriage\rreturn.c", "src/carriage\u27e8U+000D\u27e9return.c"},
      {"src/plain.c", "src/plain.c"},
  };
  GitFixture repo;
  for (const auto& [name, shown] : names) repo.write(name, "int a;\n");
  repo.commit("start", 1'700'000'000);
  for (const auto& [name, shown] : names) repo.write(name, "int a = 1;\n");
  repo.commit("fix them all", 1'700'086'400);

  Finished run =
      home.run({"--headless", repo.path().string(), R"({"codeOnly": false, "minChanges": 1})"},
               {"QUARN_SERVER_URL=http://offline.invalid"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  for (const std::string& text : {run.out, run.err}) {
    EXPECT_EQ(text.find_first_of("\x1b\x07\r"), std::string::npos) << text;
    EXPECT_EQ(text.find("\u202e"), std::string::npos) << text;
  }
  std::vector<std::string> rows;
  std::istringstream out(run.out);
  for (std::string line; std::getline(out, line);) {
    if (line.starts_with("| ") && !line.starts_with("| # ")) rows.push_back(line);
  }
  ASSERT_EQ(rows.size(), names.size()) << run.out;
  for (const auto& name : names) {
    const std::string cell = "| `" + name.second + "` | ";
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [&](const std::string& row) {
                              return row.find(cell) != std::string::npos && row.ends_with(" |");
                            }),
              1)
        << cell << "\n"
        << run.out;
  }
  const std::string markdown = file_text(report_path(run.out));
  EXPECT_THAT(markdown, HasSubstr("`src/clear\x1b[2J\x1b[H.c`"));
  EXPECT_THAT(markdown, HasSubstr("`src/evil\u202egnp.js`"));
}

// A value of the environment or of auth.json that cannot be used ends the run with one sentence
// and exit code 1, before a database or an auth.json is made, and never with a traceback: also
// an auth.json that is a link to nothing or a FIFO (read without waiting), one that nests without
// end, and one the account server itself would refuse as it starts (it is asked first).
TEST(RunOutcome, WrongValuesEndWithOneSentenceBeforeAnythingIsMade) {
  RunHome home;
  const fs::path repo = make_awkward_repository(home.root());
  enum class Kind { none, text, link, fifo };
  struct Case {
    std::string env;
    Kind kind;
    std::string config;
    std::string says;
  };
  const std::string not_a_port = "QUARN_LOCAL_SERVER_PORT must be a port number from 1 to 65535, ";
  const std::string config = home.config().string();
  const std::string server = "the local account server cannot start with these settings: ";
  const Case cases[] = {
      {"QUARN_LOCAL_SERVER_PORT=notaport", Kind::none, "", not_a_port + "not 'notaport'"},
      {"QUARN_LOCAL_SERVER_PORT=0", Kind::none, "", not_a_port + "not '0'"},
      {"QUARN_LOCAL_SERVER_PORT=99999", Kind::none, "", not_a_port + "not '99999'"},
      {"QUARN_LOCAL_SERVER_PORT=8465x", Kind::none, "", not_a_port + "not '8465x'"},
      {"", Kind::text, R"({"port": true})",
       config + ": port must be a whole number from 1 to 65535, not true"},
      {"", Kind::text, R"({"databaseUrl": 5})",
       config + ": databaseUrl must be the database's address as text "
                "(mysql://USER:PASSWORD@HOST:PORT/DATABASE), not 5"},
      {"", Kind::text, std::string(100'000, '['),
       config + " is not valid JSON: it nests deeper than any settings do"},
      {"", Kind::link, (home.root() / "kept" / "auth.json").string(),
       config + " is a link to " + (home.root() / "kept" / "auth.json").string() +
           ", which does not exist: create that file, or remove the link so that scripts/run "
           "writes a new auth.json"},
      {"", Kind::fifo, "",
       config + " is not a regular file (a pipe or a device), but the settings must be one"},
      {"", Kind::text, R"({"databaseUrl": "postgres://quarn@127.0.0.1/quarn"})",
       server + "the database URL (databaseUrl in auth.json) is unusable: database "
                "configuration: the URL must begin with mysql://"},
      {"", Kind::text, R"({"smtp": {"host": 5}})",
       server + config + ": invalid type: integer `5`, expected a string at line 1 column 19"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env + c.config.substr(0, 60));
    fs::remove_all(home.config());
    fs::create_directories(home.config().parent_path());
    switch (c.kind) {
      case Kind::none:
        break;
      case Kind::text:
        std::ofstream(home.config()) << c.config;
        break;
      case Kind::link:
        fs::create_symlink(c.config, home.config());
        break;
      case Kind::fifo:
        ASSERT_EQ(::mkfifo(home.config().c_str(), 0600), 0);
        break;
    }
    Finished run = home.run({"--headless", repo.string()},
                            c.env.empty() ? std::vector<std::string>{} : std::vector{c.env}, 60s);
    EXPECT_EQ(run.code, 1) << run.out << run.err;
    EXPECT_EQ(run.err, "run: " + c.says + "\n");
    EXPECT_FALSE(fs::exists(home.data() / "mariadb"));
    if (c.kind == Kind::none) {
      EXPECT_FALSE(fs::exists(home.config()));
    }
  }
}

// auth.json's values as the helper reads them: a value of the wrong kind is one sentence, and
// a port is never taken from a value that is not one (a JSON true is no port, whatever Python
// thinks of it).
TEST(RunHelper, AuthJsonValuesOfTheWrongKindAreOneSentence) {
  RunHome home;
  const fs::path config = home.root() / "auth.json";
  const std::string port = config.string() + ": port must be a whole number from 1 to 65535, not ";
  const std::pair<std::string, std::string> cases[] = {
      {R"({"port": 99999})", port + "99999\n"},
      {R"({"port": 0})", port + "0\n"},
      {R"({"port": "8465"})", port + "\"8465\"\n"},
      {R"({"port": 8465.0})", port + "8465.0\n"},
      {R"({"serverUrl": 8465})",
       config.string() + ": serverUrl must be the account service's address as text, not 8465\n"},
      {"{\"port\": ", config.string() + " is not valid JSON: "},
      {"[]", config.string() + ": the settings must be one JSON object\n"},
      {"/", config.string() + " is a folder, but the settings must be a file: remove or rename "
                              "the folder\n"},
  };
  for (const auto& [text, says] : cases) {
    fs::remove_all(config);
    if (text == "/") {
      fs::create_directories(config);
    } else {
      std::ofstream(config) << text;
    }
    Finished read = run_helper(home, {"config-read", config.string()});
    EXPECT_EQ(read.code, 1) << text;
    EXPECT_TRUE(read.err.starts_with(says)) << text << "\n" << read.err;
    EXPECT_EQ(std::count(read.err.begin(), read.err.end(), '\n'), 1) << read.err;
  }
  fs::remove_all(config);
  std::ofstream(config) << R"({"port": 8466, "serverUrl": "http://127.0.0.1:8466/"})";
  Finished good = run_helper(home, {"config-read", config.string()});
  EXPECT_EQ(good.code, 0) << good.err;
  EXPECT_THAT(good.out, HasSubstr("port=8466\n"));
  EXPECT_THAT(good.out, HasSubstr("server_url=http://127.0.0.1:8466\n"));
  // Nor is a port written into a new auth.json that is not one.
  Finished wrote = run_helper(home, {"config-write", (home.root() / "new.json").string(),
                                     "mysql://quarn:pw@127.0.0.1:1/quarn", "99999"});
  EXPECT_EQ(wrote.code, 1);
  EXPECT_FALSE(fs::exists(home.root() / "new.json"));
}

// Ctrl-C, as a terminal sends it to the whole group of the run's processes, ends the helper at
// any moment of its start without a Python traceback: it ends by the signal, as scripts/run
// expects of its commands.
TEST(RunHelper, ACtrlCWhileItStartsEndsItWithoutATraceback) {
  RunHome home;
  std::mt19937 random(std::random_device{}());
  std::vector<std::string> env = home.environment();
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  for (int attempt = 0; attempt < 20; ++attempt) {
    const fs::path err = home.root() / ("ctrl-c-" + std::to_string(attempt));
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);  // a group of its own, as a terminal's job
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string program = QUARN_SOURCE_DIR "/scripts/run-helper";
    std::string command = "free-port";
    char* argv[] = {program.data(), command.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, &attributes, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 300));
    ::kill(-pid, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::string said = file_text(err);
    EXPECT_EQ(said, "") << "attempt " << attempt;
    // Ended by the signal, or done before it came.
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) ||
                (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << "attempt " << attempt << ": " << status;
  }
}

}  // namespace
}  // namespace quarn::test
