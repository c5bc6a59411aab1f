// A file 20,000 folders down (git makes trees up to 4,096 deep, `git fast-import` any depth): the
// history walk with its merges, the measurement at HEAD and the structure split go through such
// a tree without a call per folder, so no depth exhausts a thread's stack. The trees are written
// here as objects of one pack: through the index and the work tree no file system takes the path.
#include <git2.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "analyzer/collect/collect.h"
#include "analyzer/collect/objects.h"
#include "analyzer/collect/tree_diff.h"
#include "analyzer/driver.h"
#include "analyzer/git_ptr.h"
#include "analyzer/split/split.h"
#include "every_file_analysis.h"
#include "git/git_fixture.h"

namespace quarn::analyzer {
namespace {

using quarn::test::GitFixture;

constexpr int kDepth = 20000;
constexpr int kSplitDepth = 3000;
// Far less than a call per folder would take at kSplitDepth.
constexpr size_t kSmallStack = size_t{256} << 10;
constexpr int64_t kDeepHistoryEnd = 1'700'000'000;

// Objects gathered into one pack, written and indexed at the end: tens of thousands of loose
// files, or the library's pack builder, would cost more than the analysis itself.
class PackWriter {
 public:
  git_oid write(std::string_view data, git_object_t type) {
    git_oid id;
    EXPECT_EQ(git_odb_hash(&id, data.data(), data.size(), type), 0);
    append_header(type, data.size());
    append_stored(data);
    ++count_;
    return id;
  }

  // A tree of one entry.
  git_oid tree(const char* mode, std::string_view name, const git_oid& id) {
    std::string text = std::string(mode) + " " + std::string(name);
    text.push_back('\0');
    text.append(reinterpret_cast<const char*>(id.id), GIT_OID_RAWSZ);
    return write(text, GIT_OBJECT_TREE);
  }

  git_oid commit(const git_oid& tree, const std::vector<git_oid>& parents, int64_t time,
                 std::string_view message) {
    std::string text = "tree " + hex(tree) + "\n";
    for (const git_oid& p : parents) text += "parent " + hex(p) + "\n";
    const std::string who = "A <a@example.org> " + std::to_string(time) + " +0000\n";
    text += "author " + who + "committer " + who + "\n" + std::string(message) + "\n";
    return write(text, GIT_OBJECT_COMMIT);
  }

  // Writes the pack into the repository's object folder and has git index it.
  void store(const GitFixture& repo) {
    std::string pack = "PACK";
    append_be32(pack, 2);
    append_be32(pack, count_);
    pack += objects_;
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int sum_size = 0;
    ASSERT_EQ(EVP_Digest(pack.data(), pack.size(), sum, &sum_size, EVP_sha1(), nullptr), 1);
    pack.append(reinterpret_cast<const char*>(sum), sum_size);
    const std::filesystem::path file = repo.path() / ".git/objects/pack/pack-deep.pack";
    std::ofstream(file, std::ios::binary) << pack;
    const std::string command = "git index-pack '" + file.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  static std::string hex(const git_oid& id) {
    char out[GIT_OID_HEXSZ + 1];
    git_oid_tostr(out, sizeof out, &id);
    return out;
  }

 private:
  static void append_be32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
  }

  // The pack entry header: the type and the size in groups of seven bits, least first.
  void append_header(git_object_t type, size_t size) {
    unsigned char byte = static_cast<unsigned char>((type << 4) | (size & 15));
    size >>= 4;
    while (size != 0) {
      objects_.push_back(static_cast<char>(byte | 0x80));
      byte = static_cast<unsigned char>(size & 0x7f);
      size >>= 7;
    }
    objects_.push_back(static_cast<char>(byte));
  }

  // A zlib stream of stored (uncompressed) blocks.
  void append_stored(std::string_view data) {
    objects_ += "\x78\x01";
    size_t at = 0;
    do {
      const size_t n = std::min<size_t>(data.size() - at, 0xffff);
      objects_.push_back(at + n == data.size() ? 1 : 0);
      for (const size_t v : {n, ~n & 0xffff}) {
        objects_.push_back(static_cast<char>(v & 0xff));
        objects_.push_back(static_cast<char>((v >> 8) & 0xff));
      }
      objects_.append(data.substr(at, n));
      at += n;
    } while (at < data.size());
    uint32_t a = 1;
    uint32_t b = 0;
    for (const char c : data) {
      a = (a + static_cast<unsigned char>(c)) % 65521;
      b = (b + a) % 65521;
    }
    append_be32(objects_, (b << 16) | a);
  }

  std::string objects_;
  uint32_t count_ = 0;
};

// d/d/.../f.c, `depth` folders down.
std::string deep_path(int depth) {
  std::string path;
  for (int i = 0; i < depth; ++i) path += "d/";
  return path + "f.c";
}

// The root tree of deep_path(depth) holding `content`.
git_oid deep_tree(PackWriter& pack, int depth, std::string_view content) {
  git_oid id = pack.tree("100644", "f.c", pack.write(content, GIT_OBJECT_BLOB));
  for (int i = 0; i < depth; ++i) id = pack.tree("40000", "d", id);
  return id;
}

constexpr const char* kFirst = "int f(int x) {\n  return x;\n}\n";
constexpr const char* kSecond = "int f(int x) {\n  if (x > 1 && x < 9) return 1;\n  return x;\n}\n";
constexpr const char* kThird = "int f(int x) {\n  if (x < 0 || x > 5) return 2;\n  return x;\n}\n";

// As the trouble was first seen: the file is added, then changed.
void deep_history(GitFixture& repo, int depth) {
  PackWriter pack;
  const git_oid root =
      pack.commit(deep_tree(pack, depth, kFirst), {}, kDeepHistoryEnd - 2000, "add f");
  const git_oid head = pack.commit(deep_tree(pack, depth, kSecond), {root}, kDeepHistoryEnd - 1000,
                                   "fix the bounds");
  pack.store(repo);
  git_reference* ref = nullptr;
  ASSERT_EQ(git_reference_create(&ref, repo.repo(), "refs/heads/main", &head, 1, "deep"), 0);
  git_reference_free(ref);
}

// Runs `work` on a thread of a `bytes` stack: a walk that took a call per folder would use it up
// long before the tree's depth.
void on_small_stack(size_t bytes, const std::function<void()>& work) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t thread;
  const auto run = [](void* job) -> void* {
    (*static_cast<const std::function<void()>*>(job))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(DeepTree, TheAnalysisGoesThroughItWithoutCrashing) {
  GitFixture repo;
  deep_history(repo, kDepth);
  auto report = test::analyze_every_file(repo.path().string(), kDeepHistoryEnd);
  ASSERT_TRUE(report.ok()) << report.error();
  ASSERT_EQ(report->files.size(), 1u);
  const report::FileMetrics& file = report->files[0];
  EXPECT_EQ(file.path, deep_path(kDepth));
  EXPECT_EQ(file.changes, 2u);
  EXPECT_EQ(file.lines, 4u);  // measured at HEAD
  EXPECT_EQ(file.decisions, 2u);
}

// The re-merge of a merge compares its sides with their base and makes the trees of the paths
// that matter, all the way down.
TEST(DeepTree, AMergeOfItIsComparedAndReducedWithoutCrashing) {
  GitFixture repo;
  PackWriter pack;
  const git_oid base_id = deep_tree(pack, kDepth, kFirst);
  const git_oid ours_id = deep_tree(pack, kDepth, kSecond);
  const git_oid theirs_id = deep_tree(pack, kDepth, kThird);
  pack.store(repo);
  auto store = ObjectStore::open(repo.repo(), size_t{4} << 20);
  ObjectReader reader(store, repo.repo());
  TreeCache trees(reader, 64);
  const RawTree base = trees.get(base_id);
  const RawTree ours = trees.get(ours_id);
  const RawTree theirs = trees.get(theirs_id);
  ASSERT_TRUE(base && ours && theirs);
  std::vector<TreeDelta> ours_changed;
  std::vector<TreeDelta> theirs_changed;
  std::vector<OneSidedFolder> folders;
  ASSERT_EQ(diff_merge_sides(trees, base_id, base, ours_id, ours, theirs_id, theirs, ours_changed,
                             theirs_changed, folders),
            0);
  ASSERT_EQ(ours_changed.size(), 1u);
  ASSERT_EQ(theirs_changed.size(), 1u);
  EXPECT_EQ(ours_changed[0].path, deep_path(kDepth));
  EXPECT_EQ(theirs_changed[0].path, deep_path(kDepth));
  EXPECT_TRUE(folders.empty());
  // The tree of the only path there is, made anew: the same tree.
  const std::string path = deep_path(kDepth);
  git_oid made;
  ASSERT_EQ(reduce_tree(trees, reader, ours, {path}, made), 0);
  EXPECT_TRUE(git_oid_equal(&made, &ours_id));
}

// Both sides change the file 20,000 folders down: its merge conflicts there. The library, whose
// merge of trees costs the square of their depth (every folder's path, and attribute files
// looked up for every folder), merges the trees at the file's folder: it is given no folder.
TEST(DeepTree, AMergeOfItIsMergedByTheLibraryAtItsFolder) {
  GitFixture repo;
  PackWriter pack;
  const git_oid base =
      pack.commit(deep_tree(pack, kDepth, kFirst), {}, kDeepHistoryEnd - 4000, "add f");
  const git_oid theirs =
      pack.commit(deep_tree(pack, kDepth, kThird), {base}, kDeepHistoryEnd - 3000, "theirs");
  const git_oid ours =
      pack.commit(deep_tree(pack, kDepth, kSecond), {base}, kDeepHistoryEnd - 2000, "ours");
  const git_oid merge = pack.commit(deep_tree(pack, kDepth, kSecond), {ours, theirs},
                                    kDeepHistoryEnd - 1000, "merge theirs");
  pack.store(repo);
  git_reference* ref = nullptr;
  ASSERT_EQ(git_reference_create(&ref, repo.repo(), "refs/heads/main", &merge, 1, "deep"), 0);
  git_reference_free(ref);

  FixedClock clock(kDeepHistoryEnd * 1000);
  NoProgress quiet;
  CollectSettings settings;
  settings.clock = &clock;
  settings.threads = 2;
  std::atomic<size_t> deepest{0};
  settings.deepest_library_merge = &deepest;
  auto history = collect_history(repo.repo(), {}, {}, quiet, settings);
  ASSERT_TRUE(history.ok()) << history.error();
  EXPECT_EQ(history->merge_commits, 1u);
  EXPECT_EQ(history->conflicted_merges, 1u);
  const auto index = history->path_index.find(deep_path(kDepth));
  ASSERT_NE(index, history->path_index.end());
  EXPECT_EQ(history->conflicts[index->second], 1u);
  EXPECT_EQ(deepest.load(), 0u);
}

// The split's patches are made under the file's path only where an attribute file may make them
// binary (the library's lookup for a path N folders deep costs N² bytes and keeps them).
TEST(DeepTree, TheStructureSplitMakesItsPatchesUnderNoPath) {
  GitFixture repo;
  deep_history(repo, kDepth);
  SplitSettings settings;
  settings.threads = 2;
  SplitStats stats;
  settings.stats = &stats;
  auto history = replay_file_history(repo.repo(), deep_path(kDepth), kSplitHistoryLimit, settings);
  ASSERT_TRUE(history.ok()) << history.error();
  ASSERT_EQ(history->commits.size(), 1u);
  EXPECT_EQ(history->commits[0], TouchedUnits{"f"});
  EXPECT_FALSE(stats.library_walk);
  EXPECT_EQ(stats.patch_path_depth, 0u);
  // Where the work tree's attribute file may, the path counts: here its patches have no lines.
  GitFixture shallow;
  deep_history(shallow, 3);
  std::ofstream(shallow.path() / ".gitattributes") << "*.c -diff\n";
  auto binary = replay_file_history(shallow.repo(), deep_path(3), kSplitHistoryLimit, settings);
  ASSERT_TRUE(binary.ok()) << binary.error();
  EXPECT_TRUE(binary->commits.empty());
  EXPECT_EQ(stats.patch_path_depth, 3u);
}

// The split runs on the caller's thread: there a small stack shows what a call per folder costs,
// at a depth that keeps the library's diff quick (it builds every folder's path anew, which
// costs the square of the depth).
TEST(DeepTree, TheStructureSplitGoesThroughItWithoutCrashing) {
  GitFixture repo;
  deep_history(repo, kSplitDepth);
  // The engine's own reading of the trees, and the library's walk that stands in for it.
  for (const bool library_only : {false, true}) {
    SCOPED_TRACE(library_only ? "library" : "own reading");
    SplitSettings settings;
    settings.threads = 2;
    settings.library_only = library_only;
    Result<ReplayedHistory> history = err(std::string("not run"));
    on_small_stack(kSmallStack, [&] {
      history =
          replay_file_history(repo.repo(), deep_path(kSplitDepth), kSplitHistoryLimit, settings);
    });
    ASSERT_TRUE(history.ok()) << history.error();
    // The change of f is recorded; the root commit that added it is not.
    ASSERT_EQ(history->commits.size(), 1u);
    EXPECT_EQ(history->commits[0], TouchedUnits{"f"});
  }
}

}  // namespace
}  // namespace quarn::analyzer
