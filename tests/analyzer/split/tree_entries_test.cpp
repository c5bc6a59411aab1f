// The split's own lookup of an entry in many trees: where a tree is malformed (out of git's
// order, a name twice, an entry cut short) the library's lookup, a binary search over the stored
// order, may answer otherwise than a scan, so the lookup must leave such a tree to the library.
#include "analyzer/split/tree_entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzer/collect/objects.h"
#include "git/git_fixture.h"

namespace quarn::analyzer {
namespace {

using quarn::test::GitFixture;

std::string entry(std::string_view mode, std::string_view name, unsigned char id) {
  std::string e(mode);
  e += ' ';
  e += name;
  e.push_back('\0');
  e.push_back(static_cast<char>(id));
  e.append(19, '\0');
  return e;
}

TEST(TreeEntries, AMalformedTreeIsLeftToTheLibrary) {
  GitLibrary library;
  const struct {
    const char* what;
    std::string tree;
    bool read;  // else left to the library
    bool present;
  } cases[] = {
      {"sorted, holding it", entry("40000", " dir", 1) + entry("100644", "a.txt", 2), true, true},
      {"sorted, without it", entry("100644", "a", 2) + entry("100644", "b", 3), true, false},
      {"out of order", entry("100644", "a.txt", 2) + entry("40000", " dir", 1), false, false},
      {"a name twice", entry("100644", "a.txt", 2) + entry("100644", "a.txt", 3), false, false},
      {"cut short after it", entry("100644", "a.txt", 2) + "100644 b", false, false},
  };
  GitFixture repo(GitFixture::Layout::bare);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ObjectReader reader(ObjectStore::open(repo.repo(), size_t{1} << 20), repo.repo());
    git_oid id{};
    id.id[0] = 0xa0;
    reader.add_made(id, GIT_OBJECT_TREE, std::make_shared<ObjectBytes>(c.tree));
    std::vector<PathEntry> found;
    auto store = ObjectStore::open(repo.repo(), size_t{1} << 20);
    EXPECT_EQ(entries_named(*store, reader, {id}, "a.txt", 1, found), c.read);
    if (c.read) {
      ASSERT_EQ(found.size(), 1u);
      EXPECT_EQ(found[0].present, c.present);
    }
  }
}

}  // namespace
}  // namespace quarn::analyzer
