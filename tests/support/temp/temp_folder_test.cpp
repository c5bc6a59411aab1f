/*
 * Checks both ends of a temporary folder's life: that it is made private and goes away with locked
 * content, and that a failure to make it is reported in full. The first test looks at the path
 * after the object is gone; the second asks for a parent that does not exist.
 */
#include "temp/temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

namespace quarn::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

TEST(TempFolder, IsAFreshPrivateFolderRemovedWithWhatTheTestLockedInIt) {
  fs::path kept;
  {
    TempFolder folder("quarn-temp-test");
    kept = folder.path();
    EXPECT_EQ(kept.parent_path(), fs::temp_directory_path());
    EXPECT_THAT(kept.filename().string(), ::testing::StartsWith("quarn-temp-test-"));
    EXPECT_EQ(fs::status(kept).permissions(), fs::perms::owner_all);
    fs::create_directories(folder / "locked" / "inner");
    std::ofstream(folder / "locked" / "inner" / "file") << "x";
    // The inner folder is locked first: without search rights on "locked", a user other than root
    // could no longer reach it.
    fs::permissions(folder / "locked" / "inner", fs::perms::none);
    fs::permissions(folder / "locked", fs::perms::owner_read);
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST(TempFolder, ThrowsNamingThePathAndTheReasonWhenItCannotMakeTheFolder) {
  TempFolder parent;
  try {
    TempFolder folder("child", parent / "missing");
    FAIL() << "made " << folder.path();
  } catch (const std::runtime_error& e) {
    // The message names the pattern with its Xs still in place, not a name mkdtemp filled in.
    EXPECT_THAT(e.what(), HasSubstr((parent / "missing" / "child-XXXXXX").string()));
    EXPECT_THAT(e.what(), HasSubstr("No such file or directory"));
  }
}

}  // namespace
}  // namespace quarn::test
