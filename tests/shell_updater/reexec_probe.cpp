// reexec_probe REPLACEMENT [ARGS...]: prints the file it runs from, renames REPLACEMENT over that
// file and starts itself anew; the new program then runs with the same arguments.
#include <cstdio>
#include <filesystem>

#include "shell_updater/program_file.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  auto own = quarn::shell_updater::running_program_file();
  if (!own) {
    std::printf("error: %s\n", own.error().c_str());
    return 3;
  }
  std::printf("started from %s\n", own->c_str());
  std::fflush(stdout);
  std::filesystem::rename(argv[1], *own);
  quarn::Status restarted = quarn::shell_updater::reexec_running_program();
  std::printf("error: %s\n", restarted.error().c_str());
  return 4;
}
