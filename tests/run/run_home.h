#pragma once
// scripts/run as a user starts it: an empty home folder of its own, the programs of this build
// (QUARN_RUN_BUILD_DIR, so nothing is rebuilt) and a local account server port of its own, so
// that runs of the tests never meet each other or a server of this machine.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "temp/temp_folder.h"
#include "virtual_display.h"

namespace quarn::test {

struct Finished {
  int code = -1;  // -1 when the program did not end in time (it is then stopped)
  std::string out;
  std::string err;
};

class RunHome {
 public:
  RunHome();
  ~RunHome();  // stops what runs left running (scripts/run --stop) and removes the folder
  RunHome(const RunHome&) = delete;
  RunHome& operator=(const RunHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path data() const;    // the programs' application-data folder
  std::filesystem::path config() const;  // auth.json as the programs look for it
  uint16_t port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The environment of a run: only what a user's session would hold, plus `more` (which replaces
  // a variable of the same name).
  std::vector<std::string> environment(const std::vector<std::string>& more = {}) const;

  // scripts/run with `args`, still running; its output goes to files of its own.
  std::unique_ptr<StartedProgram> start(const std::vector<std::string>& args,
                                        const std::vector<std::string>& more_env = {});
  Finished finish(StartedProgram& program, std::chrono::seconds limit);
  Finished run(const std::vector<std::string>& args, const std::vector<std::string>& more_env = {},
               std::chrono::seconds limit = std::chrono::seconds(240));

  // quarn_trovik --headless COMMAND ARGS_JSON with this home, as the user would call it: the
  // answer's JSON text, or none (with the output in `failure`).
  std::optional<std::string> command(const std::string& name, const std::string& args,
                                     std::string* failure = nullptr);

  // The processes of the private MariaDB (by its data folder on their command line).
  std::vector<int> mariadb_processes() const;
  // Those of them that are the server the run starts (not the one that sets the data folder up).
  std::vector<int> mariadb_servers() const;
  // One column of a query on the private MariaDB (through its socket), row by row.
  std::vector<std::string> query(const std::string& sql) const;

 private:
  // The private MariaDB's data folder as its command line names it.
  std::string datadir_argument() const;
  std::filesystem::path next_output_dir();

  // Short: the private MariaDB's socket lives under the home folder.
  TempFolder folder_{"quarn-run", "/tmp"};
  std::filesystem::path root_ = folder_.path();
  uint16_t port_ = 0;
  int outputs_ = 0;
};

// A small repository (two commits, one of them a fix) in a folder whose name holds a double
// quote, a space, a backslash and a dollar sign.
std::filesystem::path make_awkward_repository(const std::filesystem::path& parent);

bool port_answers(uint16_t port);
std::string file_text(const std::filesystem::path& path);

}  // namespace quarn::test
