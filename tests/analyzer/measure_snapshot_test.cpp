/*
 * Commits small sets of files to fixture repositories and checks the map that measurement gives of
 * HEAD, keyed by each path's index in the History. The tests of measure_snapshot pin that map down
 * by hand and across thread counts. The EarlySnapshot tests then use measure_snapshot as their
 * reference, for results and for the error text. Files must be written and committed before
 * anything is measured, since only HEAD is read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzer/snapshot.h"
#include "git/git_fixture.h"
#include "measure_printers.h"

namespace quarn::analyzer {
namespace {

using report::WorstFunction;
using test::GitFixture;

// The History as the walk would leave it for these paths; measurement reads only the path table.
History history_of(const std::vector<std::string>& paths) {
  History h;
  // Interning in list order makes a path's position in the list its key in the result, which the
  // expected maps below rely on.
  for (const std::string& p : paths) intern_path(h.paths, h.path_index, p);
  return h;
}

const std::string kPython =
    "import os\n"
    "\n"
    "def walk(root):\n"
    "    for entry in os.scandir(root):\n"
    "        if entry.is_dir() and not entry.name.startswith('.'):\n"
    "            yield from walk(entry.path)\n"
    "        elif entry.is_file() or entry.is_symlink():\n"
    "            yield entry.path\n";

TEST(MeasureSnapshot, MeasuresTheChangedFilesAtHead) {
  GitFixture repo;
  repo.write("src/walk.py", kPython);
  // The explicit length 9 keeps the NUL bytes, where a plain C string would end at the first. The
  // literal is split because E is a hex digit and would join the \x7f escape.
  repo.write("src/blob.c", std::string("\x7f"
                                       "ELF\0\0\0\x01\x02",
                                       9));
  repo.write("src/latin.c", "/* caf\xE9 */\nint na\xEFve;\n");
  repo.write("src/empty.c", "");
  // At HEAD but not in the History, so it must not show up in the map.
  repo.write("src/untouched.c", "int x;\n");
  repo.write("build/gen.c", "int y;\n");
  repo.write("secret/key.c", "int z;\n");
  repo.write("deep/a/b/c.rs", "#[cfg(test)]\nmod tests {}\n");
  // Names that are not UTF-8 never reach the History; a folder so named must not fail the run.
  repo.write("bad\xFF/inner.c", "int w;\n");
  repo.write("bad\xFE.c", "int v;\n");
  repo.commit("files", 1000);

  const History history =
      history_of({"src/walk.py", "gone.c", "src/blob.c", "src/latin.c", "src/empty.c",
                  "build/gen.c", "secret/key.c", "deep/a/b/c.rs"});
  const Result<SnapshotMap> snapshot =
      measure_snapshot(repo.repo(), history, parse_ignore_rules("secret/\n"), 1);
  ASSERT_TRUE(snapshot) << snapshot.error();

  // Key 1 is missing because gone.c is not at HEAD, key 6 because of the secret/ rule, and key 5
  // although the rules passed in do not name build/. For walk.py, for, if, and, elif and or make 5
  // decisions, and twelve spaces at a unit of four make nesting 3.
  const SnapshotMap expected = {
      {0, FileMeasure{WorstFunction{"walk", 6, 5}, 8, 3, 5, false}},
      {2, FileMeasure{}},                              // binary
      {3, FileMeasure{std::nullopt, 2, 0, 0, false}},  // Latin-1
      {4, FileMeasure{}},                              // empty
      {7, FileMeasure{std::nullopt, 2, 0, 0, true}},
  };
  EXPECT_EQ(*snapshot, expected);
}

TEST(MeasureSnapshot, TheResultDoesNotDependOnTheThreadCount) {
  GitFixture repo;
  std::vector<std::string> paths;
  for (int i = 0; i < 400; ++i) {
    std::string path = "pkg" + std::to_string(i % 7) + "/m" + std::to_string(i) + ".py";
    std::string text = "def f" + std::to_string(i) + "():\n";
    // Each line adds two decisions, if and and: file 17 gets 17 % 9 = 8 lines, so 16 decisions.
    for (int k = 0; k < i % 9; ++k) text += "    if a and b: pass\n";
    repo.write(path, text);
    paths.push_back(std::move(path));
  }
  repo.write("pkg0/bin.py", std::string("\0\0\0", 3));
  paths.push_back("pkg0/bin.py");
  repo.commit("many files", 1000);
  const History history = history_of(paths);

  const Result<SnapshotMap> one = measure_snapshot(repo.repo(), history, {}, 1);
  ASSERT_TRUE(one) << one.error();
  ASSERT_EQ(one->size(), paths.size());
  // Stops one short of the end, as the last path is the binary file, which has no decisions to
  // compare.
  for (std::size_t i = 0; i + 1 < paths.size(); ++i) {
    // Each result sits under its own path: the index mapping survives the fan-out.
    EXPECT_EQ(one->at(i).decisions, 2 * (i % 9)) << paths[i];
  }
  for (unsigned threads : {2u, 8u, 0u}) {
    const Result<SnapshotMap> many = measure_snapshot(repo.repo(), history, {}, threads);
    ASSERT_TRUE(many) << many.error();
    EXPECT_EQ(*many, *one) << threads << " threads";
  }
}

TEST(MeasureSnapshot, ARepositoryWithoutCommitsHasNoHeadToMeasure) {
  GitFixture repo;
  const Result<SnapshotMap> snapshot = measure_snapshot(repo.repo(), history_of({"a.c"}), {}, 1);
  ASSERT_FALSE(snapshot);
  EXPECT_FALSE(snapshot.error().empty());
}

// Begun before the History is known, the measurement must still keep exactly the files the
// History holds, whichever share the early thread took before finish().
TEST(EarlySnapshot, GivesTheMapOfMeasureSnapshot) {
  GitFixture repo;
  std::vector<std::string> held;
  for (int i = 0; i < 300; ++i) {
    std::string path = "d" + std::to_string(i % 5) + "/f" + std::to_string(i) + ".js";
    repo.write(path, "function f" + std::to_string(i) + "() {\n  if (a && b) {}\n}\n");
    // Of 0 to 299, 100 are multiples of three, so 200 paths are held.
    if (i % 3 != 0) held.push_back(std::move(path));  // a third of HEAD is outside the History
  }
  repo.write("secret/s.js", "function s() {}\n");
  repo.write("dist/app.min.js", "function m() {}\n");
  held.push_back("secret/s.js");
  held.push_back("dist/app.min.js");
  held.push_back("gone.js");
  repo.commit("files", 1000);
  const History history = history_of(held);
  const IgnoreRules rules = parse_ignore_rules("secret/\n");

  const Result<SnapshotMap> expected = measure_snapshot(repo.repo(), history, rules, 1);
  ASSERT_TRUE(expected) << expected.error();
  // The secret, minified and missing files add no entry to the 200. Checking the size also keeps
  // the comparisons below from passing on two empty maps.
  ASSERT_EQ(expected->size(), 200u);
  for (unsigned threads : {1u, 8u}) {
    // The constructor gets no History; finish() is the first call to see it.
    EarlySnapshot early(git_repository_path(repo.repo()),
                        ObjectStore::open(repo.repo(), kSnapshotCacheBytes), rules);
    const Result<SnapshotMap> got = early.finish(repo.repo(), history, threads);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, *expected) << threads << " threads";
  }
}

TEST(EarlySnapshot, WithoutCommitsReportsTheErrorOfMeasureSnapshot) {
  GitFixture repo;
  const History history = history_of({"a.c"});
  // Construction succeeds even without a HEAD; the error comes out of finish().
  EarlySnapshot early(git_repository_path(repo.repo()),
                      ObjectStore::open(repo.repo(), kSnapshotCacheBytes), {});
  const Result<SnapshotMap> got = early.finish(repo.repo(), history, 1);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), measure_snapshot(repo.repo(), history, {}, 1).error());
}

TEST(EarlySnapshot, CanBeDroppedWithoutFinishing) {
  GitFixture repo;
  for (int i = 0; i < 200; ++i) repo.write("f" + std::to_string(i) + ".py", "def f():\n  pass\n");
  repo.commit("files", 1000);
  // Destroyed before repo, in reverse order of declaration. Nothing is asserted: the test passes
  // if the destructor returns without a crash or a hang.
  EarlySnapshot early(git_repository_path(repo.repo()),
                      ObjectStore::open(repo.repo(), kSnapshotCacheBytes), {});
}

}  // namespace
}  // namespace quarn::analyzer
