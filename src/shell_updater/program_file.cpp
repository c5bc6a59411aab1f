/*
 * Finds the running program's file and restarts it through Linux's /proc and execv.
 * reexec_running_program takes the path from running_program_file and the argument list from
 * own_arguments, then replaces the process image. An error from any step comes back to the caller
 * with the process still running.
 */
#include "shell_updater/program_file.h"

#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace quarn::shell_updater {
namespace {

constexpr std::string_view kDeletedSuffix = " (deleted)";

Result<std::vector<std::string>> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Catches a file that could not be opened; the buffer iterators above do not set the stream's
  // flags themselves.
  if (!in.eof() && in.fail()) return err(std::string("could not read the program's arguments"));
  std::vector<std::string> args;
  size_t start = 0;
  while (start < all.size()) {
    // Each argument ends in a NUL, so an empty one in the middle is kept: "a\0\0b\0" gives "a", ""
    // and "b".
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all, start, end - start);
    start = end + 1;
  }
  return args;
}

}  // namespace

Result<std::filesystem::path> running_program_file() {
  std::error_code ec;
  std::filesystem::path link = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return err("could not determine the program's own file: " + ec.message());
  std::string text = link.string();
  // The existence test spares a program whose real name ends in " (deleted)".
  if (text.size() > kDeletedSuffix.size() && text.ends_with(kDeletedSuffix) &&
      !std::filesystem::exists(link, ec)) {
    text.resize(text.size() - kDeletedSuffix.size());
  }
  return std::filesystem::path(text);
}

Status reexec_running_program() {
  auto program = running_program_file();
  if (!program) return err(std::move(program).error());
  auto args = own_arguments();
  if (!args) return err(std::move(args).error());
  if (args->empty()) args->push_back(program->string());
  std::vector<char*> argv;
  // The pointers lead into the strings of `args`, which must stay unchanged until execv.
  for (std::string& a : *args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Sockets and pipes of this run must not leak into the next one. Marked, not closed, so that
  // they are still usable if the start fails.
  (void)::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
  ::execv(program->c_str(), argv.data());
  return err("could not start '" + program->string() + "' anew: " + std::strerror(errno));
}

}  // namespace quarn::shell_updater
