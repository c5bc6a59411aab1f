#include "analyzer/split/split.h"

#include <git2/sys/mempack.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "analyzer/driver.h"
#include "analyzer/git_ptr.h"
#include "git/git_fixture.h"
#include "report/structure_records.h"

namespace quarn::analyzer {
namespace {

using quarn::test::GitFixture;
using Recorded = std::vector<TouchedUnits>;

constexpr std::string_view kHeader = "(file header)";

ReplayedHistory replay(const GitFixture& repo, std::string_view path,
                       uint64_t limit = kSplitHistoryLimit, SplitStats* stats = nullptr) {
  auto history = replay_file_history(repo.repo(), path, limit, SplitSettings{0, stats});
  EXPECT_TRUE(history.ok()) << history.error();
  return history.ok() ? std::move(history).value() : ReplayedHistory{};
}

// A Python file of three functions, lines 1-5, 6-7 and 8-9.
constexpr std::string_view kThree =
    "def first():\n"
    "    a = 1\n"
    "    b = 2\n"
    "    c = 3\n"
    "    return a\n"
    "def second():\n"
    "    return 2\n"
    "def third():\n"
    "    return 3\n";

// `text` with its first `from` replaced by `to`.
std::string edit(std::string text, std::string_view from, std::string_view to) {
  return text.replace(text.find(from), from.size(), to);
}

TEST(ReplayFileHistory, ChargesTheUnitsHoldingTheChangedLines) {
  struct Case {
    std::string name;
    std::string path;
    std::string before;
    std::string after;
    Recorded recorded;
  };
  const std::vector<Case> cases{
      // No context lines: second begins three lines after the change and is not charged.
      {"two lines inside one function",
       "a.py",
       std::string(kThree),
       "def first():\n    a = 1\n    b = 20\n    c = 30\n    return a\n"
       "def second():\n    return 2\ndef third():\n    return 3\n",
       {{"first"}}},
      // The new side ends at line 7, inside second.
      {"deleting the last lines",
       "a.py",
       std::string(kThree),
       "def first():\n    a = 1\n    b = 2\n    c = 3\n    return a\n"
       "def second():\n    return 2\n",
       {{"second"}}},
      // Nothing is left before the deletion: line 1 of the new side, inside second.
      {"deleting the first lines",
       "a.py",
       std::string(kThree),
       "def second():\n    return 2\ndef third():\n    return 3\n",
       {{"second"}}},
      {"a change across two units",
       "a.py",
       std::string(kThree),
       "def first():\n    a = 1\n    b = 2\n    c = 3\n    return 0\n"
       "def second():\n    return 0\ndef third():\n    return 3\n",
       {{"first", "second"}}},
      // Lines before the first unit belong to the file header, which still records a commit.
      {"the file header",
       "a.py",
       "import os\n" + std::string(kThree),
       "import sys\n" + std::string(kThree),
       {{std::string(kHeader)}}},
      {"not UTF-8", "a.py", std::string(kThree), std::string(kThree) + "# \xff\n", {}},
      {"binary", "a.py", std::string(kThree), std::string(kThree) + std::string(1, '\0'), {}},
      {"a language without units",
       "notes.txt",
       std::string(kThree),
       "def first():\n    a = 0\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GitFixture repo;
    repo.write(c.path, c.before);
    repo.commit("add", 1000);
    repo.write(c.path, c.after);
    repo.commit("change", 2000);
    EXPECT_EQ(replay(repo, c.path).commits, c.recorded);
  }
}

TEST(ReplayFileHistory, RecordsOnlySingleParentCommitsNewestTimeFirst) {
  GitFixture repo;
  repo.write("a.py", kThree);
  repo.commit("root", 1000);  // creates the file: never recorded
  repo.create_branch("side");
  const std::string main_first = edit(std::string(kThree), "b = 2", "b = 5");
  repo.write("a.py", main_first);
  repo.commit("main: first", 2000);
  repo.checkout("side");
  repo.write("a.py", edit(std::string(kThree), "return 2", "return 5"));
  repo.commit("side: second", 3000);
  repo.checkout("main");
  const std::string main_third = edit(main_first, "return 3", "return 5");
  repo.write("a.py", main_third);
  repo.commit("main: third", 4000);
  repo.write("a.py", edit(edit(main_third, "return 2", "return 5"), "return 5", "return 6"));
  repo.merge("side", "merge side", 5000);  // changes the file against both parents

  SplitStats stats;
  const ReplayedHistory history = replay(repo, "a.py", kSplitHistoryLimit, &stats);
  EXPECT_EQ(history.commits, (Recorded{{"third"}, {"second"}, {"first"}}));
  EXPECT_EQ(stats.commits_walked, 5u);
  EXPECT_EQ(history.head.count, 3u);
  EXPECT_EQ(history.head.lines.at("first"), 5u);
}

TEST(ReplayFileHistory, DeletionIsNotRecordedAndReAddingChargesEveryUnit) {
  GitFixture repo;
  repo.write("a.py", kThree);
  repo.write("keep.txt", "x\n");
  repo.commit("add", 1000);
  repo.remove("a.py");
  repo.commit("delete", 2000);
  repo.write("a.py", "import os\ndef fresh():\n    pass\ndef newer():\n    pass\n");
  repo.commit("add again", 3000);
  EXPECT_EQ(replay(repo, "a.py").commits, (Recorded{{std::string(kHeader), "fresh", "newer"}}));
}

TEST(ReplayFileHistory, HistoryBeforeARenameIsNotFollowed) {
  GitFixture repo;
  repo.write("old.py", kThree);
  repo.commit("add", 1000);
  const std::string changed = edit(std::string(kThree), "b = 2", "b = 5");
  repo.write("old.py", changed);
  repo.commit("change under the old name", 2000);
  repo.rename("old.py", "new.py");
  repo.commit("rename", 3000);
  repo.write("new.py", edit(changed, "return 3", "return 5"));
  repo.commit("change under the new name", 4000);
  EXPECT_EQ(replay(repo, "new.py").commits, (Recorded{{"third"}, {"first", "second", "third"}}));
}

// Version n of a file: odd() changes in every version, even() from version 3 on.
std::string version(int n) {
  return "def even():\n    return " + std::to_string(n >= 3 ? n : 0) + "\ndef odd():\n    return " +
         std::to_string(n) + "\n";
}

// A linear history of a.py in `versions` commits on main, one second apart, written as one
// pack: thousands of commits written as loose files would take the test many seconds.
void write_linear_history(const GitFixture& repo, int versions) {
  git_repository* r = repo.repo();
  git_odb* odb = nullptr;
  ASSERT_EQ(git_repository_odb(&odb, r), 0);
  const GitPtr<git_odb, git_odb_free> odb_owner(odb);
  git_odb_backend* in_memory = nullptr;
  ASSERT_EQ(git_mempack_new(&in_memory), 0);
  ASSERT_EQ(git_odb_add_backend(odb, in_memory, 1000), 0);
  git_oid parent{};
  for (int n = 0; n < versions; ++n) {
    const std::string text = version(n);
    git_oid blob, tree, commit;
    ASSERT_EQ(git_blob_create_from_buffer(&blob, r, text.data(), text.size()), 0);
    git_treebuilder* builder = nullptr;
    ASSERT_EQ(git_treebuilder_new(&builder, r, nullptr), 0);
    ASSERT_EQ(git_treebuilder_insert(nullptr, builder, "a.py", &blob, GIT_FILEMODE_BLOB), 0);
    ASSERT_EQ(git_treebuilder_write(&tree, builder), 0);
    git_treebuilder_free(builder);
    git_tree* tree_object = nullptr;
    ASSERT_EQ(git_tree_lookup(&tree_object, r, &tree), 0);
    git_signature* who = nullptr;
    ASSERT_EQ(git_signature_new(&who, "Ada", "ada@example.org", 1000 + n, 0), 0);
    git_commit* parent_commit = nullptr;
    if (n > 0) {
      ASSERT_EQ(git_commit_lookup(&parent_commit, r, &parent), 0);
    }
    const git_commit* parents[] = {parent_commit};
    ASSERT_EQ(git_commit_create(&commit, r, nullptr, who, who, nullptr, "v", tree_object,
                                n > 0 ? 1 : 0, parents),
              0);
    git_commit_free(parent_commit);
    git_signature_free(who);
    git_tree_free(tree_object);
    parent = commit;
  }
  git_buf pack = GIT_BUF_INIT;
  ASSERT_EQ(git_mempack_dump(&pack, r, in_memory), 0);
  git_odb_writepack* writer = nullptr;
  ASSERT_EQ(git_odb_write_pack(&writer, odb, nullptr, nullptr), 0);
  git_indexer_progress progress{};
  const int appended = writer->append(writer, pack.ptr, pack.size, &progress);
  const int committed = appended == 0 ? writer->commit(writer, &progress) : appended;
  writer->free(writer);
  git_buf_dispose(&pack);
  ASSERT_EQ(committed, 0);
  ASSERT_EQ(git_mempack_reset(in_memory), 0);

  git_reference* main = nullptr;
  ASSERT_EQ(git_reference_create(&main, r, "refs/heads/main", &parent, 1, nullptr), 0);
  git_reference_free(main);
}

TEST(ReplayFileHistory, StopsAtTheLimitWithTheNewestCommits) {
  // Any limit behaves alike: this one is past the 512 versions read together in one batch, so
  // that the limit cuts the second batch short, and small enough to keep the fixture cheap.
  constexpr uint64_t kLimit = 600;
  GitFixture repo;
  // The root and kLimit + 2 changes, of which only the two oldest leave even() alone.
  write_linear_history(repo, static_cast<int>(kLimit) + 3);
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  SplitStats stats;
  const ReplayedHistory all = replay(repo, "a.py", kLimit, &stats);
  ASSERT_EQ(all.commits.size(), kLimit);
  // The whole history is scanned, but no version beyond the limit is read (the HEAD version
  // is read on its own).
  EXPECT_EQ(stats.commits_walked, kLimit + 3);
  EXPECT_LE(stats.versions_parsed, kLimit + 1);
  EXPECT_EQ(all.commits.back(), (TouchedUnits{"even", "odd"}));

  // The versions are read on other threads in batches; one thread gives the same history.
  SplitStats alone;
  auto one_thread = replay_file_history(repo.repo(), "a.py", kLimit, SplitSettings{1, &alone});
  ASSERT_TRUE(one_thread.ok()) << one_thread.error();
  EXPECT_EQ(one_thread->commits, all.commits);
  EXPECT_EQ(alone.commits_walked, stats.commits_walked);
  EXPECT_EQ(alone.versions_parsed, stats.versions_parsed);

  const ReplayedHistory none = replay(repo, "a.py", 0, &stats);
  EXPECT_TRUE(none.commits.empty());
  EXPECT_EQ(stats.commits_walked, 0u);

  auto report = split_file(repo.repo(), "a.py", kLimit);
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ(report->commits_analyzed, kLimit);
}

TEST(ReplayFileHistory, AFailureCountsOnlyWhenTheLimitIsNotReachedBeforeIt) {
  GitFixture repo;
  std::string second_tree;
  for (int n = 0; n < 6; ++n) {
    repo.write("a.py", version(n));
    const std::string id = repo.commit("v" + std::to_string(n), 1000 + n);
    if (n == 1) {
      git_oid oid;
      git_commit* commit = nullptr;
      ASSERT_EQ(git_oid_fromstr(&oid, id.c_str()), 0);
      ASSERT_EQ(git_commit_lookup(&commit, repo.repo(), &oid), 0);
      second_tree = git_oid_tostr_s(git_commit_tree_id(commit));
      git_commit_free(commit);
    }
  }
  // Without the tree of version 1, the walk fails at version 2, after recording 5, 4 and 3.
  std::filesystem::remove(repo.path() / ".git/objects" / second_tree.substr(0, 2) /
                          second_tree.substr(2));
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    GitLibrary library;
    git_repository* raw = nullptr;
    ASSERT_EQ(git_repository_open(&raw, repo.path().c_str()), 0);
    const RepositoryPtr fresh(raw);
    auto reached = replay_file_history(fresh.get(), "a.py", 3, SplitSettings{threads});
    ASSERT_TRUE(reached.ok()) << reached.error();
    EXPECT_EQ(reached->commits.size(), 3u);
    auto failed = replay_file_history(fresh.get(), "a.py", 4, SplitSettings{threads});
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error().find(second_tree), std::string::npos) << failed.error();
  }
}

TEST(ReplayFileHistory, ParsesEachVersionOnce) {
  GitFixture repo;
  const std::string x = "def f():\n    return 1\n";
  const std::string y = "def f():\n    return 2\n";
  for (int n = 0; n < 5; ++n) {
    repo.write("a.py", n % 2 == 0 ? x : y);
    repo.commit("v" + std::to_string(n), 1000 + n);
  }
  SplitStats stats;
  EXPECT_EQ(replay(repo, "a.py", kSplitHistoryLimit, &stats).commits.size(), 4u);
  EXPECT_EQ(stats.versions_parsed, 2u);  // HEAD's version (x) and y
}

TEST(ReplayFileHistory, ThePathIsExactNotAPattern) {
  // As patterns, src/[xy].c and src/*.c take in src/x.c. Each file holds a function of its own
  // name, so a change of another file would show in the touched units.
  const std::vector<std::string> paths{"src/x.c", "src/[xy].c", "src/*.c", "!x.c", "src/x.c.c"};
  const auto source = [&](std::size_t i, int value) {
    return "int f" + std::to_string(i) + "(void) {\n  return " + std::to_string(value) + ";\n}\n";
  };
  GitFixture repo;
  int64_t time = 1000;
  for (std::size_t i = 0; i < paths.size(); ++i) repo.write(paths[i], source(i, 0));
  repo.commit("add", time++);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    repo.write(paths[i], source(i, 1));
    repo.commit("change " + paths[i], time++);
  }
  repo.write("src/x.c", source(0, 2));
  repo.commit("change src/x.c again", time++);
  for (std::size_t i = 0; i < paths.size(); ++i) repo.write(paths[i], source(i, 3));
  repo.commit("change them all", time++);

  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    const TouchedUnits own{"f" + std::to_string(i)};
    Recorded expected(i == 0 ? 3 : 2, own);
    EXPECT_EQ(replay(repo, paths[i]).commits, expected);
  }
}

TEST(ReplayFileHistory, AFileTurnedIntoASymlinkOfTheSameTextIsANewVersion) {
  GitFixture repo;
  repo.write("a.py", kThree);
  repo.commit("add", 1000);
  repo.write_symlink("a.py", kThree);
  repo.commit("now a link", 2000);
  EXPECT_EQ(replay(repo, "a.py").commits, (Recorded{{"first", "second", "third"}}));
}

// Writes every object reachable from HEAD into one pack, as the library's pack builder deltas
// them, and removes the loose copies, so that commits and trees are read from the pack.
void pack_history(const GitFixture& repo) {
  git_repository* r = repo.repo();
  git_packbuilder* raw_builder = nullptr;
  ASSERT_EQ(git_packbuilder_new(&raw_builder, r), 0);
  const GitPtr<git_packbuilder, git_packbuilder_free> builder(raw_builder);
  git_revwalk* raw_walk = nullptr;
  ASSERT_EQ(git_revwalk_new(&raw_walk, r), 0);
  const RevwalkPtr walk(raw_walk);
  ASSERT_EQ(git_revwalk_push_head(walk.get()), 0);
  ASSERT_EQ(git_packbuilder_insert_walk(builder.get(), walk.get()), 0);
  const std::filesystem::path objects = repo.path() / ".git/objects";
  ASSERT_EQ(git_packbuilder_write(builder.get(), (objects / "pack").c_str(), 0, nullptr, nullptr),
            0);
  for (const auto& entry : std::filesystem::directory_iterator(objects)) {
    if (entry.path().filename().string().size() == 2) std::filesystem::remove_all(entry.path());
  }
}

// The engine's own reading of commits and trees against the library's walk, over a history
// whose folders become files and back, with merges, a side branch that brings a change of the
// file through a merge, a mode change and a symlink.
TEST(ReplayFileHistory, OwnReadingOfTheHistoryAgreesWithTheLibrary) {
  const std::string three(kThree);
  const auto build = [&](GitFixture& repo) {
    int64_t time = 1000;
    // Enough neighbours that the root tree is worth storing as deltas.
    for (int i = 0; i < 40; ++i) repo.write("filler_" + std::to_string(i) + ".txt", "x\n");
    repo.write("lib/a.py", three);
    repo.write("deep/er/b.py", three);
    repo.commit("root", time++);
    repo.write("lib/a.py", edit(three, "b = 2", "b = 5"));
    repo.commit("main: first", time++);
    repo.create_branch("side");
    repo.write("deep/er/b.py", edit(three, "return 2", "return 7"));
    repo.commit("main: deep", time++);
    repo.checkout("side");
    repo.write("lib/a.py", edit(edit(three, "b = 2", "b = 5"), "return 3", "return 9"));
    repo.commit("side: third", time++);
    repo.write("filler_3.txt", "y\n");
    repo.commit("side: elsewhere", time++);
    repo.checkout("main");
    repo.write("lib/a.py", edit(edit(three, "b = 2", "b = 5"), "return 3", "return 9"));
    repo.merge("side", "merge side", time++);
    repo.write_executable("lib/a.py", edit(edit(three, "b = 2", "b = 5"), "return 3", "return 9"));
    repo.commit("mode only", time++);
    repo.remove("lib/a.py");
    repo.write("lib", "def lib_file():\n    pass\n");
    repo.commit("the folder becomes a file", time++);
    repo.remove("lib");
    repo.write("lib/a.py", three);
    repo.commit("and a folder again", time++);
    repo.remove("deep/er/b.py");
    repo.write("deep/er", "def er():\n    pass\n");
    repo.commit("a folder above becomes a file", time++);
    repo.remove("deep/er");
    repo.write("deep/er/b.py", edit(three, "a = 1", "a = 4"));
    repo.commit("back", time++);
    repo.write_symlink("lib/a.py", three);
    repo.commit("a link", time++);
    repo.write("lib/a.py", edit(three, "c = 3", "c = 8"));
    repo.commit("a file again", time++);
  };
  for (const bool packed : {false, true}) {
    GitFixture repo;
    build(repo);
    if (packed) pack_history(repo);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    GitLibrary library;
    git_repository* raw = nullptr;
    ASSERT_EQ(git_repository_open(&raw, repo.path().c_str()), 0);
    const RepositoryPtr fresh(raw);
    for (const std::string path :
         {"lib/a.py", "deep/er/b.py", "lib", "deep/er", "deep", "absent.py", "lib/a.py/x"}) {
      SCOPED_TRACE(std::string(packed ? "packed " : "loose ") + path);
      SplitStats reference_stats;
      auto reference = replay_file_history(fresh.get(), path, kSplitHistoryLimit,
                                           SplitSettings{1, &reference_stats, true});
      ASSERT_TRUE(reference.ok()) << reference.error();
      EXPECT_TRUE(reference_stats.library_walk);
      for (const unsigned threads : {1u, 4u}) {
        SplitStats stats;
        auto own = replay_file_history(fresh.get(), path, kSplitHistoryLimit,
                                       SplitSettings{threads, &stats});
        ASSERT_TRUE(own.ok()) << own.error();
        EXPECT_FALSE(stats.library_walk);
        EXPECT_EQ(own->commits, reference->commits) << threads;
        // Unordered, and cut by a limit that needs the order.
        for (const uint64_t limit : {kSplitHistoryLimit, uint64_t{2}}) {
          auto split = split_file(fresh.get(), path, limit, SplitSettings{threads});
          auto expected = split_file(fresh.get(), path, limit, SplitSettings{1, nullptr, true});
          ASSERT_TRUE(split.ok() && expected.ok());
          EXPECT_EQ(report::structure_report_to_json(*split),
                    report::structure_report_to_json(*expected))
              << threads << " " << limit;
        }
      }
    }
    const ReplayedHistory file = replay(repo, "lib/a.py");
    // Newest first: back from a link, the link, the file back in its folder, the side branch's
    // own commit (the merge that brought it is not recorded), main's first change. Removing
    // the file and changing only its mode record nothing.
    const TouchedUnits all{"first", "second", "third"};
    EXPECT_EQ(file.commits, (Recorded{all, all, all, {"third"}, {"first"}}));
  }
}

TEST(SplitFile, FilesWithoutUnitsAtHead) {
  GitFixture repo;
  repo.write("gone.py", kThree);
  repo.write("blob.py", kThree);
  repo.write("latin1.py", kThree);
  repo.commit("add", 1000);
  for (int n = 0; n < 2; ++n) {
    repo.write("gone.py", std::string(kThree) + "def extra" + std::to_string(n) + "():\n  pass\n");
    repo.commit("grow", 2000 + n);
  }
  repo.remove("gone.py");
  repo.write("blob.py", std::string(kThree) + std::string(1, '\0'));
  repo.write("latin1.py", std::string(kThree) + "# caf\xe9\n");
  repo.commit("last", 3000);

  struct Case {
    std::string path;
    uint32_t commits;
  };
  for (const Case& c : std::vector<Case>{
           {"gone.py", 2}, {"blob.py", 0}, {"latin1.py", 0}, {"never.py", 0}, {"", 0}}) {
    SCOPED_TRACE(c.path);
    auto report = split_file(repo.repo(), c.path, kSplitHistoryLimit);
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_EQ(report->path, c.path);
    EXPECT_EQ(report->entities_tracked, 0u);
    EXPECT_EQ(report->commits_analyzed, c.commits);
    EXPECT_TRUE(report->groups.empty());
  }
}

TEST(AnalyzeStructureJob, RepositoryWithoutCommitsFails) {
  GitFixture repo;
  std::string message;
  {
    GitLibrary library;
    git_reference* head = nullptr;
    ASSERT_LT(git_repository_head(&head, repo.repo()), 0);
    message = git_error_text();
  }
  auto direct = split_file(repo.repo(), "a.py", kSplitHistoryLimit);
  ASSERT_FALSE(direct.ok());
  EXPECT_EQ(direct.error(), message);

  // The job tells it as the analysis does.
  auto job = analyze_structure_job(repo.path().string(), "a.py");
  ASSERT_FALSE(job.ok());
  EXPECT_EQ(job.error(), "This repository has no commits yet.");
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A file of two jobs, parsing and rendering, that change apart, and a helper that changes with
// both. Set QUARN_UPDATE_GOLDEN=1 to rewrite the stored text after a deliberate change.
TEST(AnalyzeStructureJob, SampleFileMatchesGoldenReport) {
  GitFixture repo;
  struct Body {
    int parse_head = 0, parse_body = 0, render_head = 0, render_body = 0, log = 0;
  } body;
  const auto source = [&] {
    return "import re\n\n"
           "def parse_head(text):\n    return " +
           std::to_string(body.parse_head) +
           "\n\n"
           "def parse_body(text):\n    return " +
           std::to_string(body.parse_body) +
           "\n\n"
           "def log_line(msg):\n    return " +
           std::to_string(body.log) +
           "\n\n"
           "class RenderHead:\n    size = " +
           std::to_string(body.render_head) +
           "\n\n"
           "def render_body(page):\n    return " +
           std::to_string(body.render_body) + "\n";
  };
  int64_t time = 1000;
  repo.write("src/pages/page.py", source());
  repo.commit("add", time += 60);
  for (int n = 1; n <= 8; ++n) {
    body.parse_head = n;
    if (n % 2 == 0) body.parse_body = n;
    if (n % 4 == 0) body.log = n;
    repo.write("src/pages/page.py", source());
    repo.commit("parsing", time += 60);
    body.render_body = n;
    if (n % 3 == 0) body.render_head = n;
    if (n == 5) body.log = n;
    repo.write("src/pages/page.py", source());
    repo.commit("rendering", time += 60);
  }
  auto report = analyze_structure_job(repo.path().string() + "/src", "src/pages/page.py");
  ASSERT_TRUE(report.ok()) << report.error();
  const std::string actual = report::structure_report_to_json(*report) + "\n";
  const std::string golden_path = std::string(QUARN_SPLIT_GOLDEN_DIR) + "/structure_split.json";
  if (std::getenv("QUARN_UPDATE_GOLDEN")) {
    std::ofstream(golden_path, std::ios::binary) << actual;
  }
  EXPECT_EQ(actual, read_file(golden_path));
}

}  // namespace
}  // namespace quarn::analyzer
