// The installation: the three programs side by side in bin (the desktop program starts
// quarn-server from its own folder), a valid desktop entry that names the installed program by
// the prefix given at install time (not the staging folder) as one argument, and the icons in
// every size.
#include <gmock/gmock.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "temp/temp_folder.h"
#include "virtual_display.h"

namespace quarn::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Install, ProgramsEntryAndIconsLandUnderThePrefixInsideDestdir) {
  TempFolder temp("quarn-install");
  const fs::path& root = temp.path();
  const fs::path stage = root / "stage";
  const std::string prefix = "/opt/quarn trovik";
  const std::vector<std::string> env{"PATH=/usr/bin:/bin", "DESTDIR=" + stage.string()};

  StartedProgram install(QUARN_CMAKE, {"--install", QUARN_BUILD_DIR, "--prefix", prefix}, env,
                         root / "install");
  ASSERT_EQ(install.wait(300s), 0) << install.err();

  const fs::path installed = stage / prefix.substr(1);
  for (const char* program : {"quarn_trovik", "quarn-server", "acctprobe"}) {
    EXPECT_EQ(::access((installed / "bin" / program).c_str(), X_OK), 0) << program;
  }
  const fs::path entry = installed / "share/applications/com.quarn.trovik.desktop";
  // The space makes the path one quoted argument of Exec.
  EXPECT_THAT(file_text(entry), HasSubstr("\nExec=\"" + prefix + "/bin/quarn_trovik\"\n"));
  EXPECT_THAT(file_text(entry), HasSubstr("\nIcon=com.quarn.trovik\n"));
  StartedProgram validate("desktop-file-validate", {entry.string()}, env, root / "validate");
  EXPECT_EQ(validate.wait(60s), 0) << file_text(root / "validate" / "stdout.txt");
  for (const char* size : {"16x16", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256"}) {
    EXPECT_TRUE(
        fs::is_regular_file(installed / "share/icons/hicolor" / size / "apps/com.quarn.trovik.png"))
        << size;
  }

  StartedProgram version((installed / "bin/quarn_trovik").string(), {"--version"}, env,
                         root / "version");
  EXPECT_EQ(version.wait(60s), 0) << version.err();
  EXPECT_THAT(file_text(root / "version" / "stdout.txt"), HasSubstr("quarn_trovik "));
}

}  // namespace
}  // namespace quarn::test
