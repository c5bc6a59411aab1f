/*
 * Replays a fixed script of file writes, commits and merges into a git fixture. Builder owns the
 * clock and the number sequence: each commit or merge first moves the time forward by a drawn
 * step, then signs with a person from the table. The same sequence also picks some authors, so
 * adding, removing or reordering one commit or pick shifts the later times and authors as well.
 * Files are written before the commit or merge that records them, and the function returns the
 * clock's final value.
 */
#include "sample_repo.h"

#include <string>
#include <vector>

namespace quarn::analyzer::test {
namespace {

using quarn::test::CommitSpec;
using quarn::test::GitFixture;
using quarn::test::GitSignature;

struct Person {
  const char* name;
  const char* email;
};
// Commits name a person by index, without a range check, so the order here is part of the history.
// Index 3 is used for the legacy file alone.
constexpr Person kPeople[] = {{"Ada", "ada@example.org"},
                              {"Bob", "Bob@Example.org"},
                              {"Carol", "carol@example.org"},
                              {"Dave", "dave@example.org"},
                              {"Eve", "eve@example.org"}};

// A deterministic sequence, so the history is the same on every run.
struct Sequence {
  uint32_t state = 12345;
  // Unsigned arithmetic wraps at 32 bits by definition, which keeps the values equal on every
  // platform. The upper half is used because the low bits of such a generator repeat quickly. The
  // bound must not be zero. The first draw is 54236, so next(40) gives 36.
  uint32_t next(uint32_t bound) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % bound;
  }
};

// Writes 6 to 10 blocks depending on the version: 0 gives 6, 4 gives 10, 5 gives 6 again. The
// version number also stands in each condition and in helper, so two versions differ on lines all
// through the file and parallel edits overlap.
std::string c_source(int version) {
  std::string s = "#include <stdio.h>\n\nint dispatch(int kind, int flags)\n{\n";
  for (int i = 0; i < 6 + version % 5; ++i) {
    s += "    if (kind == " + std::to_string(i) + " && flags > " + std::to_string(version) +
         ") {\n        for (int j = 0; j < kind; ++j) {\n            if (j || flags) "
         "return j;\n        }\n    }\n";
  }
  s += "    return 0;\n}\n\nstatic int helper(void)\n{\n    return " + std::to_string(version) +
       ";\n}\n";
  return s;
}

std::string py_source(int version, bool with_tests) {
  std::string s = "import os\n\n\ndef load(path):\n    if path and os.path.exists(path):\n"
                  "        return open(path).read()\n    return None\n";
  s += "\n\ndef version():\n    return " + std::to_string(version) + "\n";
  // Puts the test into the source file itself, so the module carries its own test.
  if (with_tests) s += "\n\ndef test_version():\n    assert version() > 0\n";
  return s;
}

class Builder {
 public:
  explicit Builder(GitFixture& repo) : repo_(repo) {}

  std::string commit(const std::string& message, int who) {
    // A step is 7 to 46 hours; the first draw of 36 makes it 43. Even the shortest step is far
    // longer than the 60 seconds between author and committer time, so times stay distinct and in
    // order.
    time_ += 3600 * (7 + seq_.next(40));
    CommitSpec spec;
    spec.message = message;
    spec.author = GitSignature{kPeople[who].name, kPeople[who].email, time_ - 60, 60};
    spec.committer = GitSignature{kPeople[who].name, kPeople[who].email, time_, 60};
    return repo_.commit(spec);
  }

  std::string merge(const std::string& branch, int who) {
    time_ += 3600 * (7 + seq_.next(40));
    CommitSpec spec;
    // The branch argument may also be a commit id, as in the criss-cross below; the message then
    // quotes that id.
    spec.message = "Merge branch '" + branch + "'";
    spec.author = GitSignature{kPeople[who].name, kPeople[who].email, time_, 0};
    spec.committer = spec.author;
    return repo_.merge({branch}, spec);
  }

  void jump(int64_t seconds) { time_ += seconds; }
  int64_t time() const { return time_; }
  uint32_t pick(uint32_t bound) { return seq_.next(bound); }

 private:
  GitFixture& repo_;
  Sequence seq_;
  int64_t time_ = kSampleStart;
};

}  // namespace

int64_t build_sample_repo(GitFixture& repo) {
  Builder b(repo);
  repo.write_untracked(".quarnignore", "# local rules\nnotes/\n!notes/keep.md\n\n");
  repo.write("src/engine/core.c", c_source(0));
  repo.write("src/engine/parse.c", c_source(1));
  repo.write("src/engine/io.c", "int io(void) { return 0; }\n");
  repo.write("src/util.py", py_source(0, true));
  repo.write("src/legacy/old.go", "package legacy\n\nfunc Old() int {\n\treturn 1\n}\n");
  repo.write("tests/test_io.py", "def test_io():\n    assert True\n");
  repo.write("README.md", "# Sample\n");
  repo.write("config/app.yaml", "name: sample\n");
  repo.write("package-lock.json", "{}\n");
  repo.write("notes/a.md", "a\n");
  repo.write("notes/keep.md", "keep\n");
  b.commit("Initial import", 0);

  // The legacy file belongs to Dave, who then leaves the project.
  for (int i = 0; i < 5; ++i) {
    // Dave makes 5 of the 6 commits that touch this file, the import being the other one, and
    // nobody changes it afterwards.
    repo.write("src/legacy/old.go",
               "package legacy\n\nfunc Old() int {\n\treturn " + std::to_string(i + 2) + "\n}\n");
    b.commit(i == 2 ? "Fix legacy rounding" : "Legacy tweak", 3);
  }

  // A long-lived branch merged back several times; the main line keeps moving meanwhile.
  repo.create_branch("develop");
  // Versions 0 and 1 are taken by the import. Three per round bring core.c to version 13 by the
  // end of the loop.
  int version = 2;
  for (int round = 0; round < 4; ++round) {
    repo.checkout("develop");
    for (int i = 0; i < 4; ++i) {
      const int who = static_cast<int>(b.pick(3));
      // In the very first pass this text equals the imported one, so the test file written below
      // is what gives that commit a change.
      repo.write("src/engine/io.c",
                 "int io(void) { return " + std::to_string(round * 10 + i) + "; }\n");
      if (i % 2 == 0) repo.write("tests/test_io.py", "def test_io():\n    assert " +
                                                        std::to_string(round + i) + "\n");
      b.commit(i == 1 ? "Fix crash in io" : "io: develop step", who);
    }
    repo.checkout("main");
    for (int i = 0; i < 3; ++i) {
      repo.write("src/engine/core.c", c_source(version++));
      if (i == 1) repo.write("config/app.yaml", "name: sample\nround: " + std::to_string(round));
      repo.write("package-lock.json", "{\"v\": " + std::to_string(version) + "}\n");
      // Folding five values onto three people makes indexes 0 and 1 twice as likely as 2.
      b.commit(i == 2 ? "bug-fix in core dispatch" : "core: refactor", static_cast<int>(b.pick(5)) % 3);
    }
    // Stage the merged result: main's files plus develop's io changes.
    repo.write("src/engine/io.c",
               "int io(void) { return " + std::to_string(round * 10 + 3) + "; }\n");
    b.merge("develop", 0);
    repo.checkout("develop");
    // The counter has already moved on, so version - 1 is what main holds now. This is a plain
    // commit, not a merge: develop gets the same content without main's commits in its ancestry.
    repo.write("src/engine/core.c", c_source(version - 1));
    repo.write("config/app.yaml", "name: sample\nround: " + std::to_string(round));
    b.commit("sync develop with main", 1);
  }
  repo.checkout("main");

  // Two short branches that both change core.c: the second merge conflicts.
  repo.create_branch("feature-a");
  repo.create_branch("feature-b");
  repo.checkout("feature-a");
  repo.write("src/engine/core.c", c_source(40));
  b.commit("feature a", 1);
  repo.checkout("feature-b");
  repo.write("src/engine/core.c", c_source(41));
  repo.write("package-lock.json", "{\"b\": 1}\n");
  b.commit("feature b", 2);
  repo.checkout("main");
  repo.write("src/engine/core.c", c_source(40));
  b.merge("feature-a", 0);
  // Version 42 matches neither main's 40 nor the branch's 41, so the recorded result is a
  // resolution of its own.
  repo.write("src/engine/core.c", c_source(42));
  b.merge("feature-b", 0);

  // A criss-cross: x and y each merge the other's tip, then main merges both.
  repo.create_branch("x");
  repo.create_branch("y");
  repo.checkout("x");
  repo.write("src/util.py", py_source(1, true));
  const std::string x1 = b.commit("util: x", 2);
  repo.checkout("y");
  repo.write("README.md", "# Sample\n\nMore.\n");
  const std::string y1 = b.commit("docs: y", 4);
  repo.checkout("x");
  repo.write("README.md", "# Sample\n\nMore.\n");
  b.merge("y", 2);
  repo.checkout("y");
  repo.write("src/util.py", py_source(1, true));
  // Branch x has already moved on to its merge of y, so its earlier tip must be named by id.
  // Merging "x" would take in that merge, and the two sides would no longer cross.
  b.merge(x1, 4);
  repo.checkout("x");
  repo.write("src/util.py", py_source(2, true));
  b.commit("util: x again", 2);
  repo.checkout("main");
  repo.write("src/util.py", py_source(2, true));
  repo.write("README.md", "# Sample\n\nMore.\n");
  b.merge("x", 0);
  b.merge("y", 0);

  // A rename, a deletion and a file that comes and goes.
  repo.rename("src/engine/parse.c", "src/engine/parser.c");
  b.commit("Rename parse.c to parser.c", 1);
  for (int i = 0; i < 6; ++i) {
    repo.write("src/engine/parser.c", c_source(50 + i));
    if (i % 2) repo.write("src/engine/io.c", "int io(void) { return " + std::to_string(i) + "; }\n");
    b.commit(i % 3 == 0 ? "Fixes #12: parser regression" : "parser work", 1 + i % 2);
  }
  repo.write("src/tmp.c", "int tmp;\n");
  b.commit("temporary helper", 4);
  repo.write("src/tmp.c", "int tmp = 1;\n");
  b.commit("temporary helper again", 4);
  repo.remove("src/tmp.c");
  b.commit("drop helper", 4);

  // Recent activity on the core after a quiet spell.
  b.jump(86400 * 200);
  for (int i = 0; i < 8; ++i) {
    repo.write("src/engine/core.c", c_source(60 + i));
    if (i % 4 == 0) repo.write("tests/test_core.py", "def test_core():\n    assert " +
                                                         std::to_string(i) + "\n");
    if (i == 5) repo.write("notes/a.md", "ignored\n");
    b.commit(i % 2 ? "Hotfix: dispatch overflow" : "core: new kinds", i % 3);
  }
  return b.time();
}

}  // namespace quarn::analyzer::test
