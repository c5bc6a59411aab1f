// Repositories as users clone them: a partial clone that lacks what the analysis needs and a
// shallow one say so and how to get it; extensions that change nothing the analysis reads give
// the Report of the same history without them; a format the library cannot read is named.
// The clones are made by git itself, from a small history of the tests' own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "analyzer/driver.h"
#include "every_file_analysis.h"
#include "git/git_fixture.h"
#include "report/json_report.h"
#include "report/structure_records.h"
#include "temp/temp_folder.h"

// The library loses the match data of its configuration patterns each time it opens a
// repository of format version 1 (about 50 KB an open, in libgit2 1.5's check of the
// repository's extensions); the leak is the library's, not this program's.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libpcre2-8.so\n";
}

namespace quarn::analyzer {
namespace {

using quarn::test::GitFixture;
using quarn::test::TempFolder;

constexpr int64_t kNow = 1'700'000'000;

std::string quoted(const std::string& s) { return "'" + s + "'"; }

bool git(const std::string& args) {
  return std::system(("git " + args + " >/dev/null 2>&1").c_str()) == 0;
}

Result<report::Report> analyze(const std::string& path) {
  return test::analyze_every_file(path, kNow);
}

// The Report's text without what names the folder it was read from.
std::string report_text(report::Report report) {
  report.repo_path.clear();
  report.duration_ms = 0;
  return report::report_to_json(report);
}

std::string lines(const std::string& tag, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += tag + " " + std::to_string(i) + "\n";
  return s;
}

// A merge that conflicts in a.c and a rename of keep.c: re-merging and rename detection read
// the contents of files that are no longer at HEAD in that form.
void forked_history(GitFixture& repo) {
  std::string a = lines("line", 60);
  repo.write("a.c", a);
  repo.write("keep.c", lines("kept", 40));
  repo.write("docs/readme.md", "read me\n");
  repo.commit("root", kNow - 5000);
  repo.create_branch("side");
  repo.checkout("side");
  repo.write("a.c", "side\n" + a);
  repo.commit("side", kNow - 4000);
  repo.checkout("main");
  repo.write("a.c", "main\n" + a);
  repo.commit("main", kNow - 3000);
  repo.write("a.c", "both\n" + a);
  repo.merge("side", "merge side", kNow - 2000);
  repo.remove("keep.c");
  repo.write("kept.c", lines("kept", 40) + "one more\n");
  repo.commit("rename keep.c", kNow - 1000);
}

// Changes of files in place only: the walk reads trees, and the measurement HEAD's blobs.
void linear_history(GitFixture& repo) {
  for (int i = 0; i < 4; ++i) {
    repo.write("src/a.c", lines("a", 10 + i));
    repo.write("src/b.c", lines("b", 20 + i));
    repo.commit("change " + std::to_string(i), kNow - 4000 + i * 1000);
  }
}

// `git clone ARGS` of the fixture into `into`; the source offers filters, and the clone is
// left with no way to fetch more.
bool clone(const GitFixture& source, const std::string& args, const std::string& into) {
  const std::string from = source.path().string();
  return git("-C " + quoted(from) + " config uploadpack.allowFilter true") &&
         git("clone -q --no-local " + args + " " + quoted("file://" + from) + " " + quoted(into)) &&
         git("-C " + quoted(into) + " remote set-url origin /nonexistent");
}

constexpr const char* kPartialClone =
    "this repository is a partial clone that lacks objects the analysis needs (object ";
constexpr const char* kHowToFetch =
    " is missing): clone the repository again without `--filter`, or fetch them with "
    "`git fetch --refetch --no-filter` (git 2.36 or later)";
// A clone whose remote and every sign of one are gone cannot be told from a damaged repository:
// nothing tells it lacks the object by design, so no fetch is advised.
constexpr const char* kDamaged = "this repository is damaged: object ";
constexpr const char* kHowToCheck = " is missing; `git fsck --full` tells what else is damaged";
constexpr const char* kShallowClone =
    "this repository is a shallow clone that holds only part of its history: `git fetch "
    "--unshallow` gives the analysis the rest (";

bool in_clone(const std::string& dir, const std::string& command) {
  return std::system(("cd " + quoted(dir) + " && " + command + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(CloneForms, APartialCloneSaysWhatItLacksOrAnalysesAsAFullOne) {
  GitFixture forked;
  forked_history(forked);
  GitFixture linear;
  linear_history(linear);
  struct Case {
    const char* name;
    const GitFixture& source;
    const char* args;
    const char* then;                    // a command run in the clone afterwards, or none
    std::optional<std::string> failure;  // the start of the error; none: the source's Report
    const char* says = kPartialClone;
    const char* ends = kHowToFetch;
  } cases[] = {
      // The merge's versions of a.c and the renamed file's old blob are missing.
      {"blobless", forked, "--filter=blob:none", nullptr, "Could not read history: "},
      // The history needs no blob; the checkout fetched HEAD's.
      {"blobless, needing only HEAD's blobs", linear, "--filter=blob:none", nullptr, std::nullopt},
      // Nothing was checked out: HEAD's blobs are missing.
      {"blobless without checkout", linear, "--filter=blob:none --no-checkout", nullptr,
       "Could not read HEAD: "},
      {"treeless", linear, "--filter=tree:0", nullptr, "Could not read history: "},
      // The configuration no longer tells; the packs the remote sent still do.
      {"blobless, its remote removed", forked, "--filter=blob:none", "git remote remove origin",
       "Could not read history: "},
      {"blobless, its remote and its packs' marks removed", forked, "--filter=blob:none",
       "git remote remove origin && rm .git/objects/pack/*.promisor",
       "Could not read history: ", kDamaged, kHowToCheck},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder("quarn-partial");
    const std::string dir = (folder / "clone").string();
    ASSERT_TRUE(clone(c.source, c.args, dir));
    if (c.then) {
      ASSERT_TRUE(in_clone(dir, c.then));
    }
    auto report = analyze(dir);
    if (!c.failure) {
      ASSERT_TRUE(report.ok()) << report.error();
      auto full = analyze(c.source.path().string());
      ASSERT_TRUE(full.ok()) << full.error();
      EXPECT_EQ(report_text(*report), report_text(*full));
      continue;
    }
    ASSERT_FALSE(report.ok());
    const std::string& error = report.error();
    EXPECT_EQ(error.rfind(*c.failure + c.says, 0), 0u) << error;
    EXPECT_TRUE(error.ends_with(c.ends)) << error;
  }
}

// The structure split reads every version of its file and the trees above it: a clone that
// lacks them says so, as the analysis does, instead of answering from what it holds.
TEST(CloneForms, TheStructureSplitOfAPartialOrShallowCloneSaysWhatItLacks) {
  GitFixture source;
  forked_history(source);
  struct Case {
    const char* args;
    const char* says;
  } cases[] = {
      {"--filter=blob:none", kPartialClone},
      {"--filter=tree:0", kPartialClone},
      {"--depth 1", kShallowClone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    TempFolder folder("quarn-partial-split");
    const std::string dir = (folder / "clone").string();
    ASSERT_TRUE(clone(source, c.args, dir));
    auto split = analyze_structure_job(dir, "a.c");
    ASSERT_FALSE(split.ok());
    EXPECT_EQ(split.error().rfind(std::string("Could not read the history of 'a.c': ") + c.says, 0),
              0u)
        << split.error();
  }
}

// The remedy the sentence gives works: once fetched, the same clone gives the full Report.
TEST(CloneForms, APartialCloneFetchedAsTheErrorSaysGivesTheFullReport) {
  GitFixture source;
  forked_history(source);
  TempFolder folder("quarn-partial");
  const std::string dir = (folder / "clone").string();
  ASSERT_TRUE(clone(source, "--filter=blob:none", dir));
  ASSERT_FALSE(analyze(dir).ok());
  ASSERT_FALSE(analyze_structure_job(dir, "a.c").ok());
  ASSERT_TRUE(git("-C " + quoted(dir) + " remote set-url origin " +
                  quoted("file://" + source.path().string())));
  ASSERT_TRUE(git("-C " + quoted(dir) + " fetch -q --refetch --no-filter"));
  auto fetched = analyze(dir);
  ASSERT_TRUE(fetched.ok()) << fetched.error();
  auto full = analyze(source.path().string());
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(fetched->summary.conflicted_merges, 1u);
  EXPECT_EQ(report_text(*fetched), report_text(*full));
  // The structure split too answers as on the full history.
  auto fetched_split = analyze_structure_job(dir, "a.c");
  ASSERT_TRUE(fetched_split.ok()) << fetched_split.error();
  auto full_split = analyze_structure_job(source.path().string(), "a.c");
  ASSERT_TRUE(full_split.ok()) << full_split.error();
  EXPECT_EQ(report::structure_report_to_json(*fetched_split),
            report::structure_report_to_json(*full_split));
}

TEST(CloneForms, AShallowCloneSaysHowToGetItsHistory) {
  GitFixture source;
  forked_history(source);
  TempFolder folder("quarn-shallow");
  const std::string dir = (folder / "clone").string();
  ASSERT_TRUE(clone(source, "--depth 1", dir));
  auto report = analyze(dir);
  ASSERT_FALSE(report.ok());
  const std::string start = std::string("Could not read history: ") + kShallowClone;
  EXPECT_EQ(report.error().rfind(start, 0), 0u) << report.error();
  // What is missing follows.
  EXPECT_TRUE(report.error().ends_with(" is missing)")) << report.error();
}

// Extensions that change nothing the analysis reads: the Report is that of the same history
// without them. The library forgets which extensions it accepts whenever its last user shuts it
// down, so the analysis runs twice with nothing else holding the library in between.
TEST(CloneForms, ExtensionsThatChangeNothingReadGiveTheSameReport) {
  struct Case {
    const char* name;
    const char* commands;  // run in the clone, joined by " && git -C CLONE "
  } cases[] = {
      // git turns on per-worktree configuration for a sparse checkout.
      {"sparse checkout", "sparse-checkout set --cone docs"},
      {"partial clone extension", "config extensions.partialClone origin"},
      // Objects git must not prune: reading them is as ever.
      {"precious objects", "config extensions.preciousObjects true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder("quarn-extension");
    const std::string dir = (folder / "clone").string();
    {
      GitFixture source;
      forked_history(source);
      ASSERT_TRUE(clone(source, "", dir));
    }
    auto plain = analyze(dir);
    ASSERT_TRUE(plain.ok()) << plain.error();
    ASSERT_TRUE(git("-C " + quoted(dir) + " config core.repositoryformatversion 1"));
    ASSERT_TRUE(git("-C " + quoted(dir) + " " + c.commands));
    for (int run = 0; run < 2; ++run) {
      auto extended = analyze(dir);
      ASSERT_TRUE(extended.ok()) << extended.error();
      EXPECT_EQ(report::report_to_json(*extended), report::report_to_json(*plain));
    }
  }
}

// `git clone --separate-git-dir`: the work tree holds a ".git" file naming the repository folder
// elsewhere. The work tree is the repository's folder (repoPath) and holds the ignore rules,
// from wherever inside it the analysis starts; a .quarnignore beside the repository folder is
// no rule of this repository.
TEST(CloneForms, AWorkTreeWhoseGitFolderLiesElsewhereIsTheRepositorysFolder) {
  GitFixture source;
  forked_history(source);
  TempFolder folder("quarn-separate");
  const std::string work = (folder / "work").string();
  const std::string git_dir = (folder / "git-dirs" / "forked.git").string();
  std::filesystem::create_directories(folder / "git-dirs");
  ASSERT_TRUE(git("clone -q --separate-git-dir=" + quoted(git_dir) + " " +
                  quoted(source.path().string()) + " " + quoted(work)));
  std::ofstream(folder / "work" / ".quarnignore") << "docs/\n";
  std::ofstream(folder / "git-dirs" / ".quarnignore") << "*.c\n";
  for (const std::string& start : {work, work + "/docs"}) {
    SCOPED_TRACE(start);
    auto report = analyze(start);
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_EQ(report->repo_path, work);
    EXPECT_EQ(report->ignore_rules, 1u);
    ASSERT_FALSE(report->files.empty());
    for (const report::FileMetrics& file : report->files) {
      EXPECT_FALSE(file.path.starts_with("docs/")) << file.path;
    }
  }
  // The structure split opens the repository from the same folder.
  auto split = analyze_structure_job(work, "a.c");
  ASSERT_TRUE(split.ok()) << split.error();
}

TEST(CloneForms, AFormatTheLibraryCannotReadIsNamed) {
  TempFolder folder("quarn-format");
  const std::string sha256 = (folder / "sha256").string();
  ASSERT_TRUE(git("init -q --object-format=sha256 " + quoted(sha256)));
  ASSERT_TRUE(git("-C " + quoted(sha256) + " -c user.name=A -c user.email=a@example.org " +
                  "commit -q --allow-empty -m one"));
  // A format git itself may not know yet: the configuration names it all the same.
  const std::string reftable = (folder / "reftable").string();
  ASSERT_TRUE(git("init -q " + quoted(reftable)));
  ASSERT_TRUE(git("-C " + quoted(reftable) + " config core.repositoryformatversion 1"));
  ASSERT_TRUE(git("-C " + quoted(reftable) + " config extensions.refStorage reftable"));
  struct Case {
    std::string path;
    const char* named;
  } cases[] = {
      {sha256, "extensions.objectformat = sha256"},
      {reftable, "extensions.refstorage = reftable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto report = analyze(c.path);
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error(), "The repository at '" + c.path +
                                  "' uses a format the analysis cannot read: " + c.named + ".");
  }
}

}  // namespace
}  // namespace quarn::analyzer
