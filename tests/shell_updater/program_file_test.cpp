// A program whose file is replaced while it runs starts the new file, with its own arguments.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "temp/temp_folder.h"

namespace quarn::shell_updater {
namespace {

namespace fs = std::filesystem;

std::string run(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}

TEST(Reexec, StartsTheReplacedFileByItsPathWithTheSameArguments) {
  quarn::test::TempFolder temp("quarn-reexec");
  const fs::path& dir = temp.path();
  fs::path program = dir / "probe";
  fs::path replacement = dir / "new-program";
  fs::copy_file(REEXEC_PROBE, program);
  {
    std::ofstream out(replacement);
    out << "#!/bin/sh\necho \"new program: $0 $*\"\n";
  }
  fs::permissions(replacement, fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);

  // The old program would print "started from" a second time; the kernel's link to the running
  // file names the deleted old one, so starting that link would do exactly this.
  std::string output =
      run("'" + program.string() + "' '" + replacement.string() + "' 'two words' x");
  EXPECT_EQ(output, "started from " + program.string() + "\nnew program: " + program.string() +
                        " " + replacement.string() + " two words x\n");
  EXPECT_FALSE(fs::exists(replacement));
}

}  // namespace
}  // namespace quarn::shell_updater
