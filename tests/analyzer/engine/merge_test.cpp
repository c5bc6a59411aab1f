// Merge bases come from the walked graph and most merges are judged clean without the
// library's merge; these tests hold both against the library's own calls.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "analyzer/collect/changes.h"
#include "analyzer/collect/collect.h"
#include "analyzer/collect/merge_base.h"
#include "analyzer/git_ptr.h"
#include "forked_history.h"
#include "git/git_fixture.h"
#include "synthetic_history.h"

namespace quarn::analyzer {
namespace {

using quarn::test::commit_spec;
using quarn::test::CommitSpec;
using quarn::test::GitFixture;

struct Walk {
  std::vector<WalkedCommit> commits;  // every commit of every branch, newest first
};

Walk walk_all(git_repository* repo) {
  Walk w;
  git_revwalk* raw = nullptr;
  EXPECT_EQ(git_revwalk_new(&raw, repo), 0);
  RevwalkPtr walk(raw);
  git_revwalk_push_glob(walk.get(), "refs/heads/*");
  git_revwalk_sorting(walk.get(), GIT_SORT_TIME);
  git_oid id;
  while (git_revwalk_next(&id, walk.get()) == 0) {
    git_commit* c = nullptr;
    EXPECT_EQ(git_commit_lookup(&c, repo, &id), 0);
    WalkedCommit item;
    item.id = id;
    item.time = git_commit_time(c);
    item.parent_count = git_commit_parentcount(c);
    for (unsigned p = 0; p < item.parent_count; ++p)
      item.parents.push_back(*git_commit_parent_id(c, p));
    git_commit_free(c);
    w.commits.push_back(std::move(item));
  }
  return w;
}

// The graph of every commit of `w`, read as the library's search reads them.
CommitGraph graph_of(git_repository* repo, const Walk& w) {
  std::shared_ptr<const CommitGraphFile> file =
      CommitGraphFile::open(std::string(git_repository_commondir(repo)) + "objects");
  CommitGraph graph([repo, file](const git_oid& id, GraphCommit& out) {
    return read_graph_commit(repo, file.get(), id, out);
  });
  for (const WalkedCommit& c : w.commits) {
    GraphCommit commit;
    EXPECT_TRUE(read_graph_commit(repo, file.get(), c.id, commit));
    graph.add(c.id, commit);
  }
  return graph;
}

std::string hex(const std::optional<git_oid>& id) {
  return id ? std::string(git_oid_tostr_s(&*id)) : std::string("none");
}

std::optional<git_oid> library_base(git_repository* repo, const git_oid& a, const git_oid& b) {
  git_oid out;
  if (git_merge_base(&out, repo, &a, &b) < 0) return std::nullopt;
  return out;
}

// Every pair of commits gets the library's merge base. Returns the number of pairs with more
// than one best common ancestor seen by the library.
void expect_same_bases(git_repository* repo,
                       const std::vector<std::pair<git_oid, git_oid>>& pairs) {
  Walk w = walk_all(repo);
  CommitGraph graph = graph_of(repo, w);
  // The graph holds every commit: many searches at once on several threads.
  const std::vector<std::optional<git_oid>> at_once = graph.merge_bases(pairs, 4);
  ASSERT_EQ(at_once.size(), pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i) {
    const auto& [a, b] = pairs[i];
    const std::string expected = hex(library_base(repo, a, b));
    EXPECT_EQ(hex(graph.merge_base(a, b)), expected)
        << git_oid_tostr_s(&a) << " " << git_oid_tostr_s(&b);
    EXPECT_EQ(hex(at_once[i]), expected) << git_oid_tostr_s(&a) << " " << git_oid_tostr_s(&b);
  }
}

// Many branches merging into each other at random, criss-cross merges, equal commit times and
// commit times that go backwards; then the same with a commit-graph file, whose generation
// numbers order the library's search.
TEST(MergeBase, MatchesTheLibraryOnATangledHistory) {
  GitFixture repo;
  std::mt19937 rng(11);
  std::vector<std::string> branches{"main"};
  repo.write("f.txt", "0\n");
  repo.commit("root", 1000);
  int64_t time = 1000;
  for (int step = 0; step < 160; ++step) {
    const std::string& on = branches[rng() % branches.size()];
    repo.checkout(on);
    const int roll = static_cast<int>(rng() % 10);
    // Equal times now and then, and now and then a time before the parent's.
    time += roll == 0 ? 0 : roll == 1 ? -500 : static_cast<int64_t>(rng() % 100 + 1);
    repo.write("f" + std::to_string(rng() % 5) + ".txt", std::to_string(step) + "\n");
    if (roll >= 7 && branches.size() > 1) {
      const std::string& other = branches[rng() % branches.size()];
      if (other != on) {
        repo.merge(other, "merge " + other, time);
        continue;
      }
    }
    if (roll == 2 && branches.size() < 8) {
      branches.push_back("b" + std::to_string(step));
      repo.create_branch(branches.back());
    }
    repo.commit("step " + std::to_string(step), time);
  }
  Walk w = walk_all(repo.repo());
  std::vector<std::pair<git_oid, git_oid>> pairs;
  for (size_t i = 0; i < w.commits.size(); ++i) {
    for (size_t j = i + 1; j < w.commits.size(); j += 3)
      pairs.emplace_back(w.commits[i].id, w.commits[j].id);
  }
  for (const WalkedCommit& c : w.commits) {
    if (c.parents.size() == 2) pairs.emplace_back(c.parents[0], c.parents[1]);
  }
  ASSERT_GT(pairs.size(), 2000u);
  expect_same_bases(repo.repo(), pairs);

  // Unrelated histories have no base.
  repo.orphan("alone");
  repo.write("x", "x\n");
  const std::string alone = repo.commit("alone", time + 1);
  git_oid a;
  git_oid_fromstr(&a, alone.c_str());
  expect_same_bases(repo.repo(), {{a, w.commits[0].id}});

  // A file of generation numbers the library reads (git writes those of version 2, which it
  // does not read, only for histories without commit times before 1970), read through a handle
  // opened after the file was written.
  ASSERT_TRUE(test::write_commit_graph(repo, 1));
  git_repository* raw = nullptr;
  ASSERT_EQ(git_repository_open(&raw, repo.path().c_str()), 0);
  RepositoryPtr with_graph(raw);
  const auto file = CommitGraphFile::open((repo.path() / ".git" / "objects").string());
  ASSERT_TRUE(file && file->library_reads());
  expect_same_bases(with_graph.get(), pairs);
}

// The search of a limited walk: the graph holds only the commits the walk recorded, and the
// merge's base lies 41 commits behind them; the search reads the rest as it goes (here from a
// commit-graph file, as after `git gc`) and gives the library's answer.
TEST(MergeBase, ReadsTheCommitsALimitedWalkLeftOut) {
  for (int version : {1, 2}) {
    SCOPED_TRACE("generation numbers of version " + std::to_string(version));
    GitFixture repo;
    test::make_forked_history(repo, 1000, 10);
    ASSERT_TRUE(test::write_commit_graph(repo, version));
    git_repository* raw = nullptr;
    ASSERT_EQ(git_repository_open(&raw, repo.path().c_str()), 0);
    RepositoryPtr with_graph(raw);
    std::shared_ptr<const CommitGraphFile> file =
        CommitGraphFile::open((repo.path() / ".git" / "objects").string());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->library_reads(), version == 1);
    Walk w = walk_all(with_graph.get());
    ASSERT_EQ(w.commits.size(), 82u);
    const WalkedCommit& merge = w.commits.front();
    ASSERT_EQ(merge.parents.size(), 2u);
    const std::string expected =
        hex(library_base(with_graph.get(), merge.parents[0], merge.parents[1]));
    ASSERT_NE(expected, "none");
    for (size_t walked : {size_t{1}, size_t{5}}) {
      const auto loader = [&](const git_oid& id, GraphCommit& out) {
        return read_graph_commit(with_graph.get(), file.get(), id, out);
      };
      CommitGraph one_by_one(loader);
      CommitGraph at_once(loader);
      for (size_t i = 0; i < walked; ++i) {
        GraphCommit commit;
        ASSERT_TRUE(read_graph_commit(with_graph.get(), file.get(), w.commits[i].id, commit));
        one_by_one.add(w.commits[i].id, commit);
        at_once.add(w.commits[i].id, commit);
      }
      EXPECT_EQ(hex(one_by_one.merge_base(merge.parents[0], merge.parents[1])), expected) << walked;
      const auto bases = at_once.merge_bases({{merge.parents[0], merge.parents[1]}}, 4);
      ASSERT_EQ(bases.size(), 1u);
      EXPECT_EQ(hex(bases[0]), expected) << walked;
    }
  }
}

// One thread's handles: the library's own, and one read through the engine's reader, with a
// change reader on each.
struct Handles {
  RepositoryPtr library_repo;
  RepositoryPtr fast_repo;
  ObjectReader* objects = nullptr;
  std::optional<ChangeReader> fast;
  std::optional<ChangeReader> library;
};

// Runs `work(i, handles)` for every i below `count`, spread over `threads` threads.
template <class Work>
void on_threads(git_repository* repo, size_t count, unsigned threads, Work work) {
  const std::string path = git_repository_path(repo);
  std::shared_ptr<ObjectStore> store = ObjectStore::open(repo, kWalkCacheBytes);
  auto run = [&](unsigned t) {
    Handles h;
    git_repository* raw = nullptr;
    EXPECT_EQ(git_repository_open(&raw, path.c_str()), 0);
    h.library_repo.reset(raw);
    h.fast_repo = open_with_reader(path, store, &h.objects);
    EXPECT_TRUE(h.fast_repo);
    if (!h.library_repo || !h.fast_repo) return;
    h.fast.emplace(h.fast_repo.get(), *h.objects, false);
    h.library.emplace(h.library_repo.get(), *h.objects, true);
    for (size_t i = t; i < count; i += threads) work(i, h);
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(run, t);
  for (std::thread& th : pool) th.join();
}

// Compares every two-parent merge of `repo` both ways; returns how many conflicted.
size_t expect_same_conflicts(git_repository* repo, unsigned threads = 1) {
  Walk w = walk_all(repo);
  CommitGraph graph = graph_of(repo, w);
  std::vector<WalkedCommit*> merges;
  std::vector<std::pair<git_oid, git_oid>> pairs;
  for (WalkedCommit& c : w.commits) {
    if (c.parents.size() != 2) continue;
    merges.push_back(&c);
    pairs.emplace_back(c.parents[0], c.parents[1]);
  }
  const std::vector<std::optional<git_oid>> bases = graph.merge_bases(pairs, threads);
  std::atomic<size_t> conflicted{0};
  on_threads(repo, merges.size(), threads, [&](size_t i, Handles& h) {
    git_repository* library = h.library_repo.get();
    WalkedCommit& c = *merges[i];
    EXPECT_EQ(hex(bases[i]), hex(library_base(library, c.parents[0], c.parents[1])));
    c.has_base = bases[i].has_value();
    if (bases[i]) c.base = *bases[i];
    git_commit* commit = nullptr;
    EXPECT_EQ(git_commit_lookup(&commit, library, &c.id), 0);
    auto expected = merge_conflict_paths(library, commit);
    const std::string summary = git_commit_summary(commit);
    git_commit_free(commit);
    auto actual = h.fast->read(c, true).conflicts;
    EXPECT_EQ(actual.has_value(), expected.has_value()) << summary;
    if (expected && actual) {
      EXPECT_EQ(*actual, *expected) << summary;
      if (!expected->empty()) ++conflicted;
    }
  });
  return conflicted;
}

// Compares every non-merge commit's changed paths both ways; returns how many were compared.
size_t expect_same_changes_all(git_repository* repo, unsigned threads = 1) {
  Walk w = walk_all(repo);
  std::vector<const WalkedCommit*> singles;
  for (const WalkedCommit& c : w.commits)
    if (c.parents.size() <= 1) singles.push_back(&c);
  on_threads(repo, singles.size(), threads, [&](size_t i, Handles& h) {
    const WalkedCommit& c = *singles[i];
    CommitChanges a = h.fast->read(c, false);
    CommitChanges b = h.library->read(c, false);
    EXPECT_FALSE(a.failed) << a.error;
    EXPECT_EQ(a.paths, b.paths) << git_oid_tostr_s(&c.id);
  });
  return singles.size();
}

std::string text(int n, const std::string& tag) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += tag + " " + std::to_string(i) + " of a file long enough to be similar\n";
  return s;
}

// One merge per kind of collision the library's merge knows, each from a base of its own.
// Merge cases made one after another from main, commits `t` seconds on: each a base commit on
// main, a branch for each side with its change, and the merge of the second side into the
// first, left checked out.
struct MergeCases {
  GitFixture& repo;
  int64_t t = 1000;
  int n = 0;

  void add(const std::string& name, const std::function<void()>& base,
           const std::function<void()>& ours, const std::function<void()>& theirs) {
    const std::string a = "a" + std::to_string(n);
    const std::string b = "b" + std::to_string(n++);
    repo.checkout("main");
    base();
    repo.commit(name + ": base", t++);
    repo.create_branch(a);
    repo.create_branch(b);
    repo.checkout(a);
    ours();
    repo.commit(name + ": ours", t++);
    repo.checkout(b);
    theirs();
    repo.commit(name + ": theirs", t++);
    repo.checkout(a);
    repo.merge(b, name, t++);
  }
};

TEST(MergeConflicts, MatchTheLibraryOnTrickyMerges) {
  GitFixture repo;
  MergeCases cases{repo};
  int64_t& t = cases.t;
  repo.write("keep.txt", "keep\n");
  repo.commit("root", t++);
  auto merge_case = [&](const std::string& name, auto base, auto ours, auto theirs) {
    cases.add(name, base, ours, theirs);
    // main moves on to the merge, so the next case starts from everything so far.
    const std::string tip = repo.head_id();
    repo.checkout("main");
    repo.merge(tip, name + ": onto main", t++);
  };
  auto none = [] {};
  merge_case(
      "modify/modify", [&] { repo.write("mm.txt", text(10, "base")); },
      [&] { repo.write("mm.txt", text(10, "ours")); },
      [&] { repo.write("mm.txt", text(10, "theirs")); });
  merge_case(
      "modify/modify apart", [&] { repo.write("apart.txt", text(40, "base")); },
      [&] { repo.write("apart.txt", "top\n" + text(40, "base")); },
      [&] { repo.write("apart.txt", text(40, "base") + "bottom\n"); });
  merge_case(
      "rename/modify", [&] { repo.write("old.txt", text(30, "r")); },
      [&] { repo.rename("old.txt", "new.txt"); },
      [&] { repo.write("old.txt", text(30, "r") + "more\n"); });
  merge_case(
      "rename/rename", [&] { repo.write("rr.txt", text(30, "rr")); },
      [&] { repo.rename("rr.txt", "rr-ours.txt"); },
      [&] { repo.rename("rr.txt", "rr-theirs.txt"); });
  merge_case(
      "rename/delete", [&] { repo.write("rd.txt", text(30, "rd")); },
      [&] { repo.rename("rd.txt", "rd-moved.txt"); }, [&] { repo.remove("rd.txt"); });
  merge_case(
      "rename/add", [&] { repo.write("ra.txt", text(30, "ra")); },
      [&] { repo.rename("ra.txt", "ra-target.txt"); },
      [&] { repo.write("ra-target.txt", "something else\n"); });
  merge_case(
      "delete/modify", [&] { repo.write("dm.txt", text(5, "dm")); }, [&] { repo.remove("dm.txt"); },
      [&] { repo.write("dm.txt", "changed\n"); });
  merge_case(
      "add/add", none, [&] { repo.write("aa.txt", "ours\n"); },
      [&] { repo.write("aa.txt", "theirs\n"); });
  merge_case(
      "add/add same", none, [&] { repo.write("same.txt", "same\n"); },
      [&] { repo.write("same.txt", "same\n"); });
  merge_case(
      "file/folder", none, [&] { repo.write("df", "a file\n"); },
      [&] { repo.write("df/inside.txt", "in a folder\n"); });
  merge_case(
      "folder replaced", [&] { repo.write("fr/x.txt", "x\n"); },
      [&] {
        repo.remove("fr/x.txt");
        repo.write("fr", "now a file\n");
      },
      [&] { repo.write("fr/y.txt", "new beside x\n"); });
  merge_case(
      "binary", [&] { repo.write("bin.dat", std::string("\0\1\2", 3)); },
      [&] { repo.write("bin.dat", std::string("\0\1\3", 3)); },
      [&] { repo.write("bin.dat", std::string("\0\1\4", 3)); });
  merge_case(
      "mode/content", [&] { repo.write("run.sh", text(10, "sh")); },
      [&] { repo.write_executable("run.sh", text(10, "sh")); },
      [&] { repo.write("run.sh", text(10, "sh") + "more\n"); });
  merge_case(
      "link/file", [&] { repo.write("lf", "file\n"); },
      [&] {
        repo.remove("lf");
        repo.write_symlink("lf", "target");
      },
      [&] { repo.write("lf", "changed file\n"); });
  merge_case(
      "submodules", [&] { repo.write_gitlink("sub", std::string(40, '1')); },
      [&] { repo.write_gitlink("sub", std::string(40, '2')); },
      [&] { repo.write_gitlink("sub", std::string(40, '3')); });
  merge_case(
      "disjoint", none, [&] { repo.write("only-ours.txt", "o\n"); },
      [&] { repo.write("only-theirs.txt", "t\n"); });
  // A path that is a file on one side and a folder on the other is judged from its neighbour in
  // path order ("df-x" sorts between "df2" and "df2/y").
  merge_case(
      "file/folder beside a neighbour",
      [&] {
        repo.write("df2", "file\n");
        repo.write("df2-x", "neighbour\n");
      },
      [&] {
        repo.remove("df2");
        repo.write("df2/y", "folder now\n");
        repo.write("df2-x", "neighbour changed\n");
      },
      [&] { repo.write("df2", "file changed\n"); });
  merge_case(
      "file/folder without the neighbour",
      [&] {
        repo.write("df3", "file\n");
        repo.write("df3-x", "neighbour\n");
      },
      [&] {
        repo.remove("df3");
        repo.write("df3/y", "folder now\n");
      },
      [&] {
        repo.write("df3", "file changed\n");
        repo.write("df3-x", "neighbour changed\n");
      });
  // One side's renames are left out of the engine's merge when the other side touched none of
  // their paths; when it touched one, every file that side added or deleted competes for it.
  merge_case(
      "renames apart from the other side",
      [&] {
        repo.write("away.txt", text(30, "away"));
        repo.write("both.txt", text(20, "both"));
      },
      [&] {
        repo.rename("away.txt", "moved-away.txt");
        repo.write("both.txt", "top\n" + text(20, "both"));
      },
      [&] {
        repo.write("both.txt", text(20, "both") + "bottom\n");
        repo.write("new-theirs.txt", text(30, "away"));
      });
  merge_case(
      "renames competing",
      [&] {
        repo.write("src1.txt", text(30, "compete"));
        repo.write("src2.txt", text(30, "compete") + "one more\n");
      },
      [&] {
        repo.remove("src1.txt");
        repo.remove("src2.txt");
        repo.write("target.txt", text(30, "compete") + "one more\n");
      },
      [&] { repo.write("src1.txt", "start\n" + text(30, "compete")); });
  merge_case(
      "renames competing, the other way",
      [&] {
        repo.write("src3.txt", text(30, "compete3"));
        repo.write("src4.txt", text(30, "compete3") + "one more\n");
      },
      [&] {
        repo.remove("src3.txt");
        repo.remove("src4.txt");
        repo.write("target3.txt", text(30, "compete3"));
      },
      [&] { repo.write("src4.txt", "start\n" + text(30, "compete3") + "one more\n"); });
  // Folders one side left as they were: skipped, unless that side's renames reach the other
  // side's changes (here a file moved into such a folder, which the other side changed where it
  // was), or files and folders of one name meet beside them ("fp-x" sorts between "fp" and
  // "fp/c").
  merge_case(
      "rename into a folder the other side left alone",
      [&] {
        repo.write("from/moved.txt", text(30, "moved"));
        repo.write("into/kept.txt", "kept\n");
        for (int i = 0; i < 5; ++i) repo.write("busy/f" + std::to_string(i), "base\n");
      },
      [&] {
        repo.rename("from/moved.txt", "into/moved.txt");
        for (int i = 0; i < 5; ++i) repo.write("busy/f" + std::to_string(i), "ours\n");
      },
      [&] { repo.write("from/moved.txt", "start\n" + text(30, "moved")); });
  merge_case(
      "file and folder of one name beside a folder one side changed",
      [&] {
        repo.write("fp", "file\n");
        repo.write("fp-x/a", "a\n");
      },
      [&] {
        repo.remove("fp");
        repo.write("fp/c", "folder now\n");
        repo.write("fp-x/a", "ours\n");
        repo.write("fp-x/new", "new\n");
      },
      [&] { repo.write("fp", "file changed\n"); });
  // Files both sides changed in place, and nothing else: the engine asks the content merge
  // directly; a file both sides changed alike merges without it.
  merge_case(
      "in place, several files",
      [&] {
        repo.write("ip/a.txt", text(10, "a"));
        repo.write("ip/b.txt", text(40, "b"));
        repo.write("ip/c.txt", text(10, "c"));
        repo.write("ip-z.txt", text(10, "z"));
      },
      [&] {
        repo.write("ip/a.txt", text(10, "a-ours"));
        repo.write("ip/b.txt", "top\n" + text(40, "b"));
        repo.write("ip/c.txt", text(10, "c-both"));
        repo.write("ip-z.txt", text(10, "z-ours"));
      },
      [&] {
        repo.write("ip/a.txt", text(10, "a-theirs"));
        repo.write("ip/b.txt", text(40, "b") + "bottom\n");
        repo.write("ip/c.txt", text(10, "c-both"));
        repo.write("ip-z.txt", text(10, "z-theirs"));
      });
  merge_case(
      "in place, executable", [&] { repo.write_executable("x.sh", text(10, "x")); },
      [&] { repo.write_executable("x.sh", text(10, "x-ours")); },
      [&] { repo.write_executable("x.sh", text(10, "x-theirs")); });
  merge_case(
      "in place, links", [&] { repo.write_symlink("ln", "base-target"); },
      [&] { repo.write_symlink("ln", "our-target"); },
      [&] { repo.write_symlink("ln", "their-target"); });
  // Merge drivers named by attributes (read from the working folder, so this case comes last):
  // a union merge never conflicts; a file that must not be merged conflicts even when its
  // changes lie apart.
  merge_case(
      "attributes",
      [&] {
        repo.write("u.txt", "base\n");
        repo.write("whole.txt", text(40, "whole"));
        repo.write(".gitattributes", "u.txt merge=union\nwhole.txt -merge\n");
      },
      [&] {
        repo.write("u.txt", "ours\n");
        repo.write("whole.txt", "top\n" + text(40, "whole"));
      },
      [&] {
        repo.write("u.txt", "theirs\n");
        repo.write("whole.txt", text(40, "whole") + "bottom\n");
      });
  git_oid last;
  ASSERT_EQ(git_oid_fromstr(&last, repo.head_id().c_str()), 0);
  git_commit* raw = nullptr;
  ASSERT_EQ(git_commit_lookup(&raw, repo.repo(), &last), 0);
  CommitPtr merge(raw);
  git_commit* parent = nullptr;  // the case's own merge, below main's merge of it
  ASSERT_EQ(git_commit_parent(&parent, merge.get(), 1), 0);
  CommitPtr case_merge(parent);
  EXPECT_EQ(merge_conflict_paths(repo.repo(), case_merge.get()),
            std::optional<std::vector<std::string>>(std::vector<std::string>{"whole.txt"}));
  EXPECT_GE(expect_same_conflicts(repo.repo()), 15u);
}

// Merges whose paths all lie deep below one folder are merged by the library at that folder (its
// merge of the whole trees costs the square of their depth): the same conflicts as its merge of
// the whole trees, also where an attribute file names a merge driver for some of the paths (a
// pattern from the root that the path below the folder would not match).
TEST(MergeConflicts, DeepBelowOneFolderMatchTheLibrary) {
  std::string deep;
  for (int i = 0; i < 65; ++i) deep += "d/";
  for (const char* attributes : {"* text=auto\n", "d/**/u.txt merge=union\n"}) {
    SCOPED_TRACE(attributes);
    GitFixture repo;
    MergeCases cases{repo};
    repo.write(".gitattributes", attributes);
    repo.write(deep + "keep.txt", "keep\n");
    repo.commit("root", cases.t++);
    const auto write = [&](const std::string& name, const std::string& content) {
      return [&repo, &deep, name, content] { repo.write(deep + name, content); };
    };
    cases.add("modify/modify", write("mm.txt", text(10, "base")), write("mm.txt", text(10, "ours")),
              write("mm.txt", text(10, "theirs")));
    cases.add("modify/modify of a file the union driver merges", write("u.txt", text(10, "base")),
              write("u.txt", text(10, "ours")), write("u.txt", text(10, "theirs")));
    cases.add("modify/delete", write("md.txt", text(10, "base")), write("md.txt", text(10, "ours")),
              [&] { repo.remove(deep + "md.txt"); });
    cases.add(
        "rename/modify", write("r.txt", text(40, "base")),
        [&] { repo.rename(deep + "r.txt", deep + "r2.txt"); },
        write("r.txt", text(40, "base") + "end\n"));
    const bool union_driver = std::string_view(attributes).find("union") != std::string_view::npos;
    EXPECT_EQ(expect_same_conflicts(repo.repo()), union_driver ? 2u : 3u);
  }
}

// The library looks for renames by similarity only while a merge touches at most 1000 paths;
// the engine merges fewer paths and must decide that on all of them.
TEST(MergeConflicts, RenameLimitDecidedOnTheWholeMerge) {
  for (int others : {997, 998, 999}) {  // 1000, 1001 and 1002 paths touched in all
    GitFixture repo;
    repo.write("a.txt", text(40, "renamed"));
    for (int i = 0; i < others; ++i) repo.write("o/f" + std::to_string(i), "base\n");
    repo.commit("base", 1000);
    repo.create_branch("theirs");
    repo.rename("a.txt", "b.txt");
    repo.write("b.txt", text(40, "renamed") + "end\n");
    for (int i = 0; i < others; ++i) repo.write("o/f" + std::to_string(i), "ours\n");
    repo.write("new.txt", "ours only\n");
    repo.commit("ours", 1001);
    repo.checkout("theirs");
    repo.write("a.txt", "start\n" + text(40, "renamed"));
    repo.commit("theirs", 1002);
    repo.checkout("main");
    repo.merge("theirs", "merge", 1003);
    EXPECT_EQ(expect_same_conflicts(repo.repo()), others < 998 ? 0u : 1u) << others;
  }
}

// Every two-parent merge of a history made like the benchmark's: the same base as the library,
// and the same conflicting paths as the library's merge of the parents.
TEST(MergeConflicts, MatchTheLibraryOnASyntheticHistory) {
  if (!test::have_python()) GTEST_SKIP() << "no python3";
  GitFixture holder;
  const std::string dir = (holder.path() / "synthetic").string();
  ASSERT_TRUE(test::make_synthetic_history(dir, 1600, 500, 200, 3));
  GitLibrary library;
  git_repository* raw = nullptr;
  ASSERT_EQ(git_repository_open(&raw, dir.c_str()), 0);
  RepositoryPtr repo(raw);

  size_t merges = 0;
  for (const WalkedCommit& c : walk_all(repo.get()).commits) merges += c.parents.size() == 2;
  const size_t conflicted = expect_same_conflicts(repo.get());
  EXPECT_GT(merges, 400u);
  EXPECT_GT(conflicted, 10u);  // the history must hold conflicts for this to mean anything
  EXPECT_LT(conflicted, merges);
}

}  // namespace
}  // namespace quarn::analyzer

namespace quarn::analyzer {
namespace {

// By hand, on a large history (for example the benchmark's): every commit's changed paths and
// every merge's conflicts, both ways. QUARN_VERIFY_REPO names the repository and
// QUARN_VERIFY_THREADS how many threads share the work (1 unless set).
TEST(SideBySide, WholeHistoryOfAGivenRepository) {
  const char* dir = std::getenv("QUARN_VERIFY_REPO");
  if (!dir) GTEST_SKIP() << "set QUARN_VERIFY_REPO to a repository to compare on";
  GitLibrary library;
  git_repository* raw = nullptr;
  ASSERT_EQ(git_repository_open(&raw, dir), 0);
  RepositoryPtr repo(raw);
  const char* asked = std::getenv("QUARN_VERIFY_THREADS");
  const unsigned threads = asked ? static_cast<unsigned>(std::atoi(asked)) : 1;
  ASSERT_GT(threads, 0u);
  EXPECT_GT(expect_same_changes_all(repo.get(), threads), 0u);
  std::printf("conflicted merges: %zu\n", expect_same_conflicts(repo.get(), threads));
}

}  // namespace
}  // namespace quarn::analyzer
