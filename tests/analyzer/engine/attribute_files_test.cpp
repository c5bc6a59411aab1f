#include "analyzer/attribute_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "git/git_fixture.h"

namespace quarn::analyzer {
namespace {

using quarn::test::GitFixture;

// What attribute files may say of a path, as the library would find them for it: in the work
// tree along the path, in the index, in the repository's own info/attributes. A line counts
// where its pattern may match the file's name; "binary" and macro definitions count as naming
// anything; a diff driver counts only where the configuration makes it binary.
TEST(AttributeFiles, MayNameWhatALineThatMayApplySays) {
  struct Case {
    const char* name;
    const char* file;  // where, in the work tree (index too) or the repository folder
    const char* text;
    bool in_index_only;
    bool merge_in_sub;    // may_name_merge_driver("sub/x.c")
    bool merge_in_other;  // may_name_merge_driver("other/x.c")
    bool binary_other;    // may_make_patches_binary("other/x.c")
  } cases[] = {
      {"none", nullptr, "", false, false, false, false},
      {"other attributes at the root", ".gitattributes",
       "* text=auto\n*.c whitespace=trail diff=cpp\n*.png -diff merge=binary\n", false, false,
       false, false},
      {"a merge driver at the root", ".gitattributes", "*.c merge=union\n", false, true, true,
       false},
      {"the binary macro", ".gitattributes", "*.c binary\n", false, true, true, true},
      {"the binary macro for other files", ".gitattributes", "*.bin binary\n", false, false, false,
       false},
      {"diff unset", ".gitattributes", "x.?  -diff\n", false, false, false, true},
      {"a diff driver made binary", ".gitattributes", "*.c diff=blob\n", false, false, false, true},
      {"a macro definition", ".gitattributes", "[attr]mine -text\n", false, true, true, true},
      {"a pattern of a folder", ".gitattributes", "sub/*.c merge=union\n", false, true, true,
       false},
      {"a merge driver in a folder", "sub/.gitattributes", "*.c merge=union\n", false, true, false,
       false},
      {"only in the index", "sub/.gitattributes", "*.c merge=ours\n", true, true, false, false},
      {"the repository's info/attributes", ".git/info/attributes", "*.c merge=ours\n", false, true,
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GitFixture repo;
    repo.write("sub/x.c", "int x;\n");
    repo.write("other/x.c", "int y;\n");
    if (c.file) {
      const std::string file = c.file;
      if (file.starts_with(".git/")) {
        std::filesystem::create_directories((repo.path() / file).parent_path());
        std::ofstream(repo.path() / file) << c.text;
      } else {
        repo.write(file, c.text);
        if (c.in_index_only) std::filesystem::remove(repo.path() / file);
      }
    }
    repo.commit("files", 1000);
    git_config* config = nullptr;
    ASSERT_EQ(git_repository_config(&config, repo.repo()), 0);
    EXPECT_EQ(git_config_set_bool(config, "diff.blob.binary", 1), 0);
    git_config_free(config);
    const AttributeFiles files(repo.repo());
    EXPECT_EQ(files.may_name_merge_driver("sub/x.c"), c.merge_in_sub);
    EXPECT_EQ(files.may_name_merge_driver("other/x.c"), c.merge_in_other);
    EXPECT_EQ(files.may_make_patches_binary("other/x.c"), c.binary_other);
  }
}

}  // namespace
}  // namespace quarn::analyzer
