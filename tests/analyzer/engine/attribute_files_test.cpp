#include "analyzer/attribute_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "git/git_fixture.h"

namespace quarn::analyzer {
namespace {

using quarn::test::GitFixture;

// What attribute files may name, as the library would find them for a path: in the work tree
// along the path, in the index, in the repository's own info/attributes; "binary" and macro
// definitions count as naming anything.
TEST(AttributeFiles, MaySetWhatAFileThatAppliesMentions) {
  struct Case {
    const char* name;
    const char* file;  // where, in the work tree (index too) or the repository folder
    const char* text;
    bool in_index_only;
    bool merge_in_sub;    // may_set("merge", "sub/x.c")
    bool merge_in_other;  // may_set("merge", "other/x.c")
    bool diff_in_other;   // may_set("diff", "other/x.c")
  } cases[] = {
      {"none", nullptr, "", false, false, false, false},
      {"other attributes at the root", ".gitattributes", "* text=auto\n*.png -diff\n", false, false,
       false, true},
      {"a merge driver at the root", ".gitattributes", "*.c merge=union\n", false, true, true,
       false},
      {"the binary macro", ".gitattributes", "*.bin binary\n", false, true, true, true},
      {"a macro definition", ".gitattributes", "[attr]mine -text\n", false, true, true, true},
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
    const AttributeFiles files(repo.repo());
    EXPECT_EQ(files.may_set("merge", "sub/x.c"), c.merge_in_sub);
    EXPECT_EQ(files.may_set("merge", "other/x.c"), c.merge_in_other);
    EXPECT_EQ(files.may_set("diff", "other/x.c"), c.diff_in_other);
  }
}

}  // namespace
}  // namespace quarn::analyzer
