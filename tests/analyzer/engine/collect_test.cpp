#include "analyzer/collect/collect.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "analyzer/collect/changes.h"
#include "analyzer/collect/commit_graph_file.h"
#include "analyzer/git_ptr.h"
#include "forked_history.h"
#include "git/git_fixture.h"

namespace quarn::analyzer {
namespace {

using quarn::test::commit_spec;
using quarn::test::CommitSpec;
using quarn::test::GitFixture;

constexpr int64_t kDay = 86400;
constexpr int64_t kNow = 1'700'000'000;

struct Recorder final : ProgressEmitter {
  std::vector<report::AnalysisProgress> events;
  void emit_progress(const report::AnalysisProgress& p) override { events.push_back(p); }
};

History walk(GitFixture& repo, report::AnalysisOptions options = {}, unsigned threads = 1,
             const IgnoreRules& rules = {}) {
  FixedClock clock(kNow * 1000);
  NoProgress quiet;
  CollectSettings settings;
  settings.clock = &clock;
  settings.threads = threads;
  auto history = collect_history(repo.repo(), options, rules, quiet, settings);
  EXPECT_TRUE(history.ok()) << (history.ok() ? "" : history.error());
  return history.ok() ? std::move(history).value() : History{};
}

std::vector<std::string> paths_of(const History& h, const CommitRecord& c) {
  std::vector<std::string> out;
  for (PathIndex p : c.paths) out.push_back(h.paths[p]);
  return out;
}

// Five commits a day apart ending one hour before the fixed clock: c4 is the newest.
void five_days(GitFixture& repo) {
  for (int i = 0; i < 5; ++i) {
    repo.write("src/f" + std::to_string(i) + ".c", "int x;\n");
    repo.commit("change " + std::to_string(i), kNow - 3600 - (4 - i) * kDay);
  }
}

TEST(CollectHistory, LimitsOnCountAndAge) {
  GitFixture repo;
  five_days(repo);

  History all = walk(repo);
  ASSERT_EQ(all.commits.size(), 5u);
  EXPECT_EQ(all.head_branch, "main");
  EXPECT_EQ(all.first_commit, kNow - 3600 - 4 * kDay);
  EXPECT_EQ(all.last_commit, kNow - 3600);
  EXPECT_EQ(all.commits[0].time, kNow - 3600);  // newest first
  EXPECT_EQ(all.paths[all.commits[0].paths[0]], "src/f4.c");

  report::AnalysisOptions two;
  two.max_commits = 2;
  History newest = walk(repo, two);
  ASSERT_EQ(newest.commits.size(), 2u);
  EXPECT_EQ(newest.first_commit, kNow - 3600 - kDay);

  report::AnalysisOptions none;
  none.max_commits = 0;
  History empty = walk(repo, none);
  EXPECT_TRUE(empty.commits.empty());
  EXPECT_TRUE(empty.paths.empty());
  EXPECT_EQ(empty.first_commit, 0);
  EXPECT_EQ(empty.last_commit, 0);
  EXPECT_EQ(empty.head_branch, "main");

  report::AnalysisOptions recent;
  recent.since_days = 2;  // keeps the commits of the last 48 hours: c4 and c3
  EXPECT_EQ(walk(repo, recent).commits.size(), 2u);
  recent.since_days = 0;
  EXPECT_TRUE(walk(repo, recent).commits.empty());
  recent.since_days = -1;  // the window starts tomorrow
  EXPECT_TRUE(walk(repo, recent).commits.empty());
  recent.since_days = INT64_MAX;  // far beyond the int64 range of seconds: everything
  EXPECT_EQ(walk(repo, recent).commits.size(), 5u);
}

TEST(CollectHistory, OldCommitsDoNotEndTheWalkOrUseTheBudget) {
  GitFixture repo;
  // Commit times out of parent order: an old-dated commit sits between two recent ones.
  repo.write("a.c", "1\n");
  repo.commit("recent root", kNow - 5 * kDay);
  repo.write("a.c", "2\n");
  repo.commit("backdated", kNow - 400 * kDay);
  repo.write("a.c", "3\n");
  repo.commit("recent tip", kNow - 1 * kDay);

  report::AnalysisOptions options;
  options.since_days = 30;
  options.max_commits = 2;
  History h = walk(repo, options);
  ASSERT_EQ(h.commits.size(), 2u);
  EXPECT_EQ(h.commits[0].time, kNow - 1 * kDay);
  EXPECT_EQ(h.commits[1].time, kNow - 5 * kDay);
}

TEST(CollectHistory, RenameRecordsOnlyTheNewPath) {
  GitFixture repo;
  std::string body;
  for (int i = 0; i < 40; ++i) body += "line " + std::to_string(i) + " of a long enough file\n";
  repo.write("old/name.c", body);
  repo.write("keep.c", "k\n");
  repo.commit("add", kNow - 3 * kDay);
  repo.rename("old/name.c", "new/name.c");
  repo.write("keep.c", "k2\n");
  repo.commit("move", kNow - 2 * kDay);

  History h = walk(repo);
  ASSERT_EQ(h.commits.size(), 2u);
  EXPECT_EQ(paths_of(h, h.commits[0]), (std::vector<std::string>{"keep.c", "new/name.c"}));
  EXPECT_EQ(paths_of(h, h.commits[1]), (std::vector<std::string>{"keep.c", "old/name.c"}));
  // Indices follow first sighting: the newest commit's diff order first.
  EXPECT_EQ(h.paths, (std::vector<std::string>{"keep.c", "new/name.c", "old/name.c"}));
}

TEST(CollectHistory, ExcludedAndUndecodablePathsNeverEnter) {
  GitFixture repo;
  repo.write("src/app.c", "a\n");
  repo.write("dist/app.min.js", "x\n");
  repo.write("Cargo.lock", "x\n");
  repo.write("bad\xff.c", "x\n");
  repo.write("vendor-free/x.c", "x\n");
  repo.write("notes/skip.c", "x\n");
  repo.commit("root", kNow - 2 * kDay);
  repo.write("dist/app.min.js", "y\n");
  repo.commit("only generated", kNow - kDay);

  const IgnoreRules rules = parse_ignore_rules("notes/\n");
  History h = walk(repo, {}, 1, rules);
  ASSERT_EQ(h.commits.size(), 2u);
  EXPECT_TRUE(h.commits[0].paths.empty());  // still recorded
  EXPECT_EQ(h.paths, (std::vector<std::string>{"src/app.c", "vendor-free/x.c"}));
}

TEST(CollectHistory, FileToSymlinkIsAChange) {
  GitFixture repo;
  repo.write("link", "target\n");
  repo.commit("file", kNow - 2 * kDay);
  repo.remove("link");
  repo.write_symlink("link", "elsewhere");
  repo.commit("now a link", kNow - kDay);
  History h = walk(repo);
  ASSERT_EQ(h.commits.size(), 2u);
  EXPECT_EQ(paths_of(h, h.commits[0]), (std::vector<std::string>{"link"}));
}

// main and side both change shared.c and dist/out.js from a common root, then merge.
void conflicting_merge(GitFixture& repo) {
  repo.write("shared.c", "base\n");
  repo.write("dist/out.js", "base\n");
  repo.write("package-lock.json", "base\n");
  repo.commit("root", kNow - 5 * kDay);
  repo.create_branch("side");
  repo.write("shared.c", "main\n");
  repo.write("dist/out.js", "main\n");
  repo.commit("main edit", kNow - 4 * kDay);
  repo.checkout("side");
  repo.write("shared.c", "side\n");
  repo.write("dist/out.js", "side\n");
  repo.commit("side edit", kNow - 3 * kDay);
  repo.checkout("main");
  repo.write("shared.c", "resolved\n");
  repo.merge("side", "Merge branch 'side'", kNow - 2 * kDay);
}

TEST(CollectHistory, ConflictedMergesCount) {
  GitFixture repo;
  conflicting_merge(repo);
  History h = walk(repo);
  ASSERT_EQ(h.commits.size(), 4u);
  EXPECT_TRUE(h.commits[0].is_merge);
  EXPECT_TRUE(h.commits[0].paths.empty());
  EXPECT_EQ(h.merge_commits, 1u);
  EXPECT_EQ(h.conflicted_merges, 1u);
  ASSERT_EQ(h.conflicts.size(), 1u);  // dist/out.js conflicts too but is excluded
  EXPECT_EQ(h.conflicts.at(h.path_index.at("shared.c")), 1u);

  report::AnalysisOptions no_conflicts;
  no_conflicts.detect_conflicts = false;
  History off = walk(repo, no_conflicts);
  EXPECT_EQ(off.merge_commits, 1u);
  EXPECT_EQ(off.conflicted_merges, 0u);
  EXPECT_TRUE(off.conflicts.empty());
}

TEST(CollectHistory, MergeConflictingOnlyOnExcludedPathsStillCounts) {
  GitFixture repo;
  repo.write("package-lock.json", "base\n");
  repo.write("src/a.c", "a\n");
  repo.commit("root", kNow - 5 * kDay);
  repo.create_branch("side");
  repo.write("package-lock.json", "main\n");
  repo.commit("main lock", kNow - 4 * kDay);
  repo.checkout("side");
  repo.write("package-lock.json", "side\n");
  repo.commit("side lock", kNow - 3 * kDay);
  repo.checkout("main");
  repo.merge("side", "Merge", kNow - 2 * kDay);

  History h = walk(repo);
  EXPECT_EQ(h.conflicted_merges, 1u);
  EXPECT_TRUE(h.conflicts.empty());
  EXPECT_EQ(h.paths, std::vector<std::string>{"src/a.c"});
}

TEST(CollectHistory, MergesWithoutBaseOrWithThreeParentsAreNotChecked) {
  GitFixture repo;
  repo.write("a.c", "main\n");
  repo.commit("main root", kNow - 5 * kDay);
  repo.create_branch("other");
  repo.create_branch("third");
  repo.write("a.c", "main 2\n");
  repo.commit("main", kNow - 4 * kDay);
  repo.checkout("other");
  repo.write("a.c", "other\n");
  repo.commit("other", kNow - 3 * kDay);
  repo.checkout("third");
  repo.write("a.c", "third\n");
  repo.commit("third", kNow - 3 * kDay + 1);
  repo.checkout("main");
  repo.merge({"other", "third"}, commit_spec("octopus", kNow - 2 * kDay));
  repo.orphan("unrelated");
  repo.write("a.c", "unrelated\n");
  repo.commit("unrelated root", kNow - 2 * kDay + 1);
  repo.merge("main", "join unrelated histories", kNow - kDay);

  History h = walk(repo);
  EXPECT_EQ(h.merge_commits, 2u);
  EXPECT_EQ(h.conflicted_merges, 0u);
  EXPECT_TRUE(h.conflicts.empty());
}

TEST(CollectHistory, ProgressEveryQuarterThousandCommits) {
  GitFixture repo;
  repo.write("a.c", "x\n");
  for (int i = 0; i < 600; ++i) repo.commit("c", kNow - 10000 + i);
  FixedClock clock(kNow * 1000);
  Recorder recorder;
  CollectSettings settings;
  settings.clock = &clock;
  auto h = collect_history(repo.repo(), {}, {}, recorder, settings);
  ASSERT_TRUE(h.ok());
  ASSERT_EQ(recorder.events.size(), 2u);
  EXPECT_EQ(recorder.events[0], (report::AnalysisProgress{"commits", 250, 0}));
  EXPECT_EQ(recorder.events[1], (report::AnalysisProgress{"commits", 500, 0}));
}

// Every "commits" event comes while commits remain to be read: the walk reports as it goes,
// not once the whole history has been read. Inline (one thread) the order of reading is fixed.
TEST(CollectHistory, ProgressComesWhileTheWalkGoesOn) {
  GitFixture repo;
  constexpr int kCommits = 1100;
  for (int i = 0; i < kCommits; ++i) {
    repo.write("src/f" + std::to_string(i % 7) + ".c", std::to_string(i));
    repo.commit("c", kNow - 10000 + i);
  }
  struct Watcher final : ProgressEmitter {
    std::atomic<uint64_t> read{0};
    std::vector<report::AnalysisProgress> events;
    std::vector<uint64_t> read_then;
    void emit_progress(const report::AnalysisProgress& p) override {
      events.push_back(p);
      read_then.push_back(read.load());
    }
  } watcher;
  FixedClock clock(kNow * 1000);
  CollectSettings settings;
  settings.clock = &clock;
  settings.threads = 1;
  settings.commits_read = &watcher.read;
  auto h = collect_history(repo.repo(), {}, {}, watcher, settings);
  ASSERT_TRUE(h.ok()) << h.error();
  EXPECT_EQ(h->commits.size(), size_t{kCommits});
  EXPECT_EQ(watcher.read.load(), uint64_t{kCommits});
  ASSERT_EQ(watcher.events.size(), 4u);
  for (size_t i = 0; i < watcher.events.size(); ++i) {
    EXPECT_EQ(watcher.events[i], (report::AnalysisProgress{"commits", uint32_t(250 * (i + 1)), 0}));
    EXPECT_LT(watcher.read_then[i], uint64_t{kCommits}) << "event " << i;
    EXPECT_GE(watcher.read_then[i], 250 * (i + 1)) << "event " << i;
  }

  // With workers the events are the same, in the same order.
  Recorder recorder;
  settings.threads = 4;
  settings.commits_read = nullptr;
  ASSERT_TRUE(collect_history(repo.repo(), {}, {}, recorder, settings).ok());
  EXPECT_EQ(recorder.events, watcher.events);

  // With a budget the events stop at it.
  report::AnalysisOptions budget;
  budget.max_commits = 600;
  Recorder limited;
  ASSERT_TRUE(collect_history(repo.repo(), budget, {}, limited, settings).ok());
  EXPECT_EQ(limited.events,
            (std::vector<report::AnalysisProgress>{{"commits", 250, 0}, {"commits", 500, 0}}));
}

// A commit whose changes cannot be read ends the walk with the library's error, and the
// merge-base search that runs beside the walk is told to stop before the walk waits for it:
// the error does not wait for every batch of merges to be searched. The search is held at its
// second batch until it is told to stop; were it never told, it would wait there for good.
TEST(CollectHistory, AFailedCommitStopsTheMergeBaseSearchFirst) {
  GitFixture repo;
  // Each change of a.c is followed by a merge of the change before it. The commits are written
  // straight into the object folder, two trees taking turns (quicker than staging each).
  constexpr int kMerges = 520;  // three batches of searches, of 256 merges at most
  git_repository* r = repo.repo();
  std::vector<git_oid> trees(2);
  for (int t = 0; t < 2; ++t) {
    git_treebuilder* raw = nullptr;
    ASSERT_EQ(git_treebuilder_new(&raw, r, nullptr), 0);
    const std::string content = std::to_string(t) + "\n";
    git_oid blob;
    ASSERT_EQ(git_blob_create_from_buffer(&blob, r, content.data(), content.size()), 0);
    ASSERT_EQ(git_treebuilder_insert(nullptr, raw, "a.c", &blob, GIT_FILEMODE_BLOB), 0);
    ASSERT_EQ(git_treebuilder_write(&trees[t], raw), 0);
    git_treebuilder_free(raw);
  }
  int64_t time = kNow - 10 * kDay;
  // A commit of tree `t` with `parents`; its id.
  auto commit = [&](int t, std::vector<git_oid> parents) {
    git_signature* sig = nullptr;
    EXPECT_EQ(git_signature_new(&sig, "A", "a@example.org", ++time, 0), 0);
    git_tree* tree = nullptr;
    EXPECT_EQ(git_tree_lookup(&tree, r, &trees[t]), 0);
    std::vector<git_commit*> parent_commits(parents.size());
    for (size_t i = 0; i < parents.size(); ++i) {
      EXPECT_EQ(git_commit_lookup(&parent_commits[i], r, &parents[i]), 0);
    }
    git_oid id;
    EXPECT_EQ(git_commit_create(&id, r, nullptr, sig, sig, nullptr, "c", tree, parents.size(),
                                const_cast<const git_commit**>(parent_commits.data())),
              0);
    for (git_commit* c : parent_commits) git_commit_free(c);
    git_tree_free(tree);
    git_signature_free(sig);
    return id;
  };
  git_oid before = commit(0, {});
  git_oid tip = before;
  for (int i = 1; i <= kMerges; ++i) {
    const git_oid changed = commit(i % 2, {tip});
    tip = commit(i % 2, {changed, before});
    before = changed;
  }
  git_reference* ref = nullptr;
  ASSERT_EQ(git_reference_create(&ref, r, "refs/heads/main", &tip, 1, nullptr), 0);
  git_reference_free(ref);
  // The newest commit, the first the walk hands over, loses its tree.
  repo.write("src/a.c", "last\n");
  repo.commit("last", ++time);

  git_object* head = nullptr;
  ASSERT_EQ(git_revparse_single(&head, repo.repo(), "HEAD^{tree}"), 0);
  char hex[GIT_OID_HEXSZ + 1];
  git_oid_tostr(hex, sizeof hex, git_object_id(head));
  git_object_free(head);
  const std::filesystem::path loose =
      repo.path() / ".git/objects" / std::string(hex, 2) / std::string(hex + 2);
  ASSERT_TRUE(std::filesystem::remove(loose));

  std::atomic<int> batches{0};
  FixedClock clock(kNow * 1000);
  NoProgress quiet;
  CollectSettings settings;
  settings.clock = &clock;
  settings.threads = 3;
  settings.before_merge_batch = [&batches](const std::atomic<bool>& stop) {
    if (++batches == 2) stop.wait(false);
  };
  auto h = collect_history(repo.repo(), {}, {}, quiet, settings);
  ASSERT_FALSE(h.ok());
  EXPECT_NE(h.error().find(hex), std::string::npos) << h.error();
  EXPECT_LE(batches.load(), 2);
}

// The author e-mails of the commits the library's revision walk, sorted by time, yields on a
// handle opened now (a commit-graph file written since is then read).
std::vector<std::string> library_order(const std::filesystem::path& dir) {
  std::vector<std::string> emails;
  git_repository* raw = nullptr;
  EXPECT_EQ(git_repository_open(&raw, dir.c_str()), 0);
  RepositoryPtr repo(raw);
  git_revwalk* raw_walk = nullptr;
  EXPECT_EQ(git_revwalk_new(&raw_walk, repo.get()), 0);
  RevwalkPtr w(raw_walk);
  EXPECT_EQ(git_revwalk_push_head(w.get()), 0);
  EXPECT_EQ(git_revwalk_sorting(w.get(), GIT_SORT_TIME), 0);
  git_oid id;
  while (git_revwalk_next(&id, w.get()) == 0) {
    git_commit* c = nullptr;
    EXPECT_EQ(git_commit_lookup(&c, repo.get(), &id), 0);
    emails.push_back(git_commit_author(c)->email);
    git_commit_free(c);
  }
  return emails;
}

// The walk's order is the library's revision walk sorted by time, ties included: commits of
// equal time on crossing branches, and a parent dated after its child.
TEST(CollectHistory, OrderIsTheLibraryWalksOrder) {
  GitFixture repo;
  int n = 0;
  auto commit_at = [&](int64_t time) {
    CommitSpec spec = commit_spec("c", time);
    const std::string key = "c" + std::to_string(n++) + "@x.org";
    spec.author.email = key;
    repo.write("a.c", key);
    return repo.commit(spec);
  };
  const int64_t t = kNow - 100 * kDay;
  commit_at(t);
  repo.create_branch("side");
  repo.create_branch("other");
  for (int round = 0; round < 6; ++round) {
    repo.checkout("side");
    commit_at(t + 10 * round + 1);
    commit_at(t + 10 * round + 1);  // same second as its parent
    repo.checkout("other");
    commit_at(t + 10 * round + 1);
    commit_at(t + 10 * round - 50);  // older than its parent
    repo.checkout("main");
    commit_at(t + 10 * round + 1);
    repo.merge("side", "m", t + 10 * round + 2);
    if (round % 2) repo.merge("other", "m", t + 10 * round + 2);
  }
  std::vector<std::string> library = library_order(repo.path());
  report::AnalysisOptions options;
  options.detect_conflicts = false;
  auto expect_library_order = [&](const std::string& layout) {
    for (unsigned threads : {1u, 4u}) {
      History h = walk(repo, options, threads);
      std::vector<std::string> ours;
      for (const CommitRecord& c : h.commits) ours.push_back(c.author);
      EXPECT_EQ(ours, library) << layout << ", " << threads << " threads";
    }
  };
  expect_library_order("loose objects");
  // With a commit-graph file, and commits made after it that only their objects describe; the
  // library's walk reads a file of version 1 (on a handle opened after it was written), and
  // walks the commits themselves past one of version 2.
  for (int version : {1, 2}) {
    ASSERT_TRUE(test::write_commit_graph(repo, version));
    repo.checkout("side");
    commit_at(t + 100 + version);
    commit_at(t + 100 + version);
    repo.checkout("main");
    commit_at(t + 99 + version);
    repo.merge("side", "m", t + 100 + version);
    library = library_order(repo.path());
    expect_library_order("commit-graph file, generation numbers of version " +
                         std::to_string(version));
  }
}

// A history as `git gc` leaves it (a commit-graph file), walked with limits that leave the
// merge's base far outside the recorded commits: the History is the one of the history without
// the file, and the merge's conflicts are the library's.
TEST(CollectHistory, LimitedWalksOfAHistoryWithACommitGraph) {
  GitFixture repo;
  // 82 commits 1500 s apart, the last 23 of them within the last day (from the 60th on).
  const std::string merge_id = test::make_forked_history(repo, kNow - kDay - 59 * 1500 + 1, 1500);
  git_oid id;
  ASSERT_EQ(git_oid_fromstr(&id, merge_id.c_str()), 0);
  git_commit* raw = nullptr;
  ASSERT_EQ(git_commit_lookup(&raw, repo.repo(), &id), 0);
  const CommitPtr merge(raw);
  const auto library = merge_conflict_paths(repo.repo(), merge.get());
  ASSERT_EQ(library,
            std::optional<std::vector<std::string>>(std::vector<std::string>{"shared.txt"}));

  struct Case {
    const char* name;
    report::AnalysisOptions options;
    size_t commits;
  };
  report::AnalysisOptions five;
  five.max_commits = 5;
  report::AnalysisOptions last_day;
  last_day.since_days = 1;
  const std::vector<Case> cases{{"maxCommits 5", five, 5}, {"sinceDays 1", last_day, 23}};
  std::vector<History> without_file;
  for (const Case& c : cases) without_file.push_back(walk(repo, c.options, 4));
  for (int version : {2, 1}) {  // a file the library does not read, then one it reads
    ASSERT_TRUE(test::write_commit_graph(repo, version));
    for (size_t i = 0; i < cases.size(); ++i) {
      for (unsigned threads : {1u, 4u}) {
        const History h = walk(repo, cases[i].options, threads);
        SCOPED_TRACE(std::string(cases[i].name) + ", generation numbers of version " +
                     std::to_string(version) + ", " + std::to_string(threads) + " threads");
        ASSERT_EQ(h.commits.size(), cases[i].commits);
        EXPECT_EQ(h.merge_commits, 1u);
        EXPECT_EQ(h.conflicted_merges, 1u);
        std::vector<std::string> conflicted;
        for (const auto& [index, count] : h.conflicts) {
          EXPECT_EQ(count, 1u);
          conflicted.push_back(h.paths[index]);
        }
        EXPECT_EQ(conflicted, *library);
        EXPECT_EQ(h.paths, without_file[i].paths);
        ASSERT_EQ(h.commits.size(), without_file[i].commits.size());
        for (size_t k = 0; k < h.commits.size(); ++k) {
          EXPECT_EQ(h.commits[k].time, without_file[i].commits[k].time);
          EXPECT_EQ(h.commits[k].paths, without_file[i].commits[k].paths);
        }
      }
    }
  }
}

// Moves the commit time of the first commit of a commit-graph file by `seconds` and writes the
// file's checksum anew: a file git and the engine accept, telling another time than the commit.
bool shift_first_commit_time(const std::filesystem::path& file, uint32_t seconds) {
  std::string data;
  {
    std::ifstream in(file, std::ios::binary);
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const auto u32 = [&](size_t at) {
    return (uint32_t{static_cast<unsigned char>(data[at])} << 24) |
           (uint32_t{static_cast<unsigned char>(data[at + 1])} << 16) |
           (uint32_t{static_cast<unsigned char>(data[at + 2])} << 8) |
           uint32_t{static_cast<unsigned char>(data[at + 3])};
  };
  if (data.size() < 28) return false;
  const unsigned chunks = static_cast<unsigned char>(data[6]);
  for (unsigned i = 0; i < chunks; ++i) {
    const size_t entry = 8 + 12 * size_t{i};
    if (data.compare(entry, 4, "CDAT") != 0) continue;
    const size_t time_at = u32(entry + 8) + 32;  // the first commit's low 32 bits of time
    const uint32_t time = u32(time_at) + seconds;
    for (int b = 0; b < 4; ++b) data[time_at + b] = static_cast<char>(time >> (24 - 8 * b));
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size() - 20, digest);
    data.replace(data.size() - 20, 20, reinterpret_cast<const char*>(digest), 20);
    std::filesystem::permissions(file, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << data;
    return true;
  }
  return false;
}

// A commit-graph file the library does not read leads the engine's walk only while it tells
// what the commits tell; one that tells another time is dropped, and the History is the one of
// the commits themselves.
TEST(CollectHistory, ACommitGraphThatDisagreesWithTheCommitsIsNotBelieved) {
  GitFixture repo;
  test::make_forked_history(repo, kNow - 10 * kDay, 600);
  report::AnalysisOptions five;
  five.max_commits = 5;
  const std::vector<report::AnalysisOptions> options{{}, five};
  std::vector<History> expected;
  for (const auto& o : options) expected.push_back(walk(repo, o, 4));
  ASSERT_TRUE(test::write_commit_graph(repo, 2));
  ASSERT_TRUE(shift_first_commit_time(repo.path() / ".git/objects/info/commit-graph", 7 * kDay));
  const auto file = CommitGraphFile::open((repo.path() / ".git" / "objects").string());
  ASSERT_TRUE(file && !file->library_reads());
  for (size_t i = 0; i < options.size(); ++i) {
    for (unsigned threads : {1u, 4u}) {
      const History h = walk(repo, options[i], threads);
      SCOPED_TRACE(std::to_string(i) + ", " + std::to_string(threads) + " threads");
      EXPECT_EQ(h.paths, expected[i].paths);
      ASSERT_EQ(h.commits.size(), expected[i].commits.size());
      for (size_t k = 0; k < h.commits.size(); ++k) {
        EXPECT_EQ(h.commits[k].time, expected[i].commits[k].time);
        EXPECT_EQ(h.commits[k].author, expected[i].commits[k].author);
        EXPECT_EQ(h.commits[k].paths, expected[i].commits[k].paths);
      }
      EXPECT_EQ(h.conflicts, expected[i].conflicts);
      EXPECT_EQ(h.conflicted_merges, 1u);
    }
  }
}

// An object file that is not a regular file (here a FIFO, which a plain open would wait on for
// a writer) is never opened: the walk fails with the library's kind of error instead of
// hanging, and a FIFO among the pack files is passed over.
TEST(CollectHistory, ObjectFilesThatAreNotRegularFilesAreNotRead) {
  GitFixture repo;
  repo.write("a.c", "one\n");
  repo.write("lib/b.c", "one\n");
  const std::string first = repo.commit("first", kNow - 3 * kDay);
  repo.write("a.c", "two\n");
  repo.commit("second", kNow - 2 * kDay);
  const History before = walk(repo);
  const std::filesystem::path objects = repo.path() / ".git" / "objects";
  std::vector<std::filesystem::path> fifos;
  auto make_fifo = [&](const std::filesystem::path& path) {
    std::filesystem::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
    fifos.push_back(path);
  };
  // Runs the walk; should it hang, a writer opened on every FIFO lets it go on (and fail).
  auto bounded_walk = [&](report::AnalysisOptions options) {
    auto done = std::async(std::launch::async, [&] {
      NoProgress quiet;
      FixedClock clock(kNow * 1000);
      CollectSettings settings;
      settings.clock = &clock;
      settings.threads = 1;
      return collect_history(repo.repo(), options, {}, quiet, settings);
    });
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "the walk waits on a FIFO";
      for (const auto& f : fifos) {
        const int fd = ::open(f.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
      }
    }
    return done.get();
  };
  std::filesystem::create_directories(objects / "pack");
  const std::string fake = "pack-" + std::string(40, '0');
  make_fifo(objects / "pack" / (fake + ".idx"));
  make_fifo(objects / "pack" / (fake + ".pack"));
  auto with_pack_fifo = bounded_walk({});
  ASSERT_TRUE(with_pack_fifo.ok()) << with_pack_fifo.error();
  ASSERT_EQ(with_pack_fifo->commits.size(), before.commits.size());
  EXPECT_EQ(with_pack_fifo->paths, before.paths);

  // The first commit's tree, which the second commit's diff needs.
  git_commit* raw = nullptr;
  git_oid first_id;
  ASSERT_EQ(git_oid_fromstr(&first_id, first.c_str()), 0);
  ASSERT_EQ(git_commit_lookup(&raw, repo.repo(), &first_id), 0);
  const std::string tree = git_oid_tostr_s(git_commit_tree_id(raw));
  git_commit_free(raw);
  make_fifo(objects / tree.substr(0, 2) / tree.substr(2));
  auto with_tree_fifo = bounded_walk({});
  ASSERT_FALSE(with_tree_fifo.ok());
  EXPECT_NE(with_tree_fifo.error().find("not a regular file"), std::string::npos)
      << with_tree_fifo.error();
}

TEST(CollectHistory, AuthorKeysFromSignatures) {
  GitFixture repo;
  auto commit_as = [&](std::string name, std::string email, int64_t time) {
    CommitSpec spec = commit_spec("c", time);
    spec.author = {std::move(name), std::move(email), time - 100, 0};
    repo.write("a.c", std::to_string(time));
    repo.commit(spec);
  };
  commit_as("Bob", "Bob@Example.ORG", kNow - 5 * kDay);
  commit_as("Robert", "bob@example.org", kNow - 4 * kDay);
  commit_as("  Carol Ann  ", "", kNow - 3 * kDay);
  commit_as("", "", kNow - 2 * kDay);
  History h = walk(repo);
  ASSERT_EQ(h.commits.size(), 4u);
  EXPECT_EQ(h.commits[0].author, "unknown");
  EXPECT_EQ(h.commits[1].author, "Carol Ann");
  EXPECT_EQ(h.commits[2].author, "bob@example.org");
  EXPECT_EQ(h.commits[3].author, "bob@example.org");
  EXPECT_EQ(h.commits[0].time, kNow - 2 * kDay);  // the committer's time, not the author's
}

TEST(AuthorKey, TrimsAndLowerCases) {
  struct Case {
    const char* email;
    const char* name;
    const char* key;
  } cases[] = {
      {" Bob@Example.ORG ", "Bob", "bob@example.org"},
      {"\xE3\x80\x80\xC3\x9C"
       "ber@X.de\xC2\xA0",
       "",
       "\xC3\xBC"
       "ber@x.de"},  // U+3000, U+00A0
      {"", "  Carol Ann ", "Carol Ann"},
      {"   ", "Dave", "Dave"},
      {"\xff@x", "Eve", "Eve"},  // not UTF-8: the name decides
      {"\xff@x", "\xfe", "unknown"},
      {"", "", "unknown"},
  };
  for (const Case& c : cases) EXPECT_EQ(author_key(c.email, c.name), c.key) << c.email;
}

TEST(BugfixMessage, WholeKeywordsOfTheFirstLine) {
  struct Case {
    const char* message;
    bool bugfix;
  } cases[] = {
      {"Fix typo", true},
      {"Merge branch 'hotfix/login'", true},
      {"bug-fix in parser", true},
      {"FIXED: crash on start", true},
      {"Korrektur der Ausgabe", true},
      {"Fehler BEHOBEN", true},
      {"fix_it", true},  // '_' separates words
      {"fix\r\nmore", true},
      {"Prefix handling", false},
      {"fixup! tidy", false},
      {"\nfix on the second line", false},
      {"\r\nfix", false},
      {"tidy\nfix", false},
      {"fix\xC3\xA9", false},  // é is a letter: one word
      {"fix2", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_bugfix_message(c.message), c.bugfix) << c.message;
}

}  // namespace
}  // namespace quarn::analyzer
