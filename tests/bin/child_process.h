#pragma once
// Runs a program of ours as a child process with a chosen environment and collects its output.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quarn::test {

class ChildProcess {
 public:
  // `env` replaces the environment entirely ("NAME=value"); `args` follow the program's name.
  ChildProcess(const std::string& program, std::vector<std::string> env,
               std::vector<std::string> args = {});
  ~ChildProcess();  // kills a child still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads standard output until it holds a line feed; the first line, or none at the time-out.
  std::optional<std::string> read_stdout_line(std::chrono::milliseconds timeout);
  void send_signal(int signal);
  // The exit status, or none when the child is still running after `timeout` (it is killed).
  // Standard output and error are read to their end.
  std::optional<int> wait(std::chrono::milliseconds timeout);

  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  void drain(std::chrono::milliseconds timeout, bool until_line);

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_;
  std::string err_;
  std::optional<int> status_;
};

// The environment to hand a child: PATH and the sanitizer settings of this process, plus `more`.
std::vector<std::string> base_environment(std::vector<std::string> more = {});

}  // namespace quarn::test
