// The analysis reads the repository and never writes to it: the library's merge stores the blobs
// of its content merges, which must stay in memory. A merge whose clean content merge gives a
// blob the repository does not hold shows it (a merge made by git itself stores that blob, and
// hides the fault); so does a read-only copy, which must give the same Report.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "analyzer/collect/collect.h"
#include "analyzer/driver.h"
#include "analyzer/git_ptr.h"
#include "git/git_fixture.h"
#include "report/json_report.h"
#include "temp/temp_folder.h"

namespace quarn::analyzer {
namespace {

namespace fs = std::filesystem;
using quarn::test::GitFixture;

constexpr int64_t kNowMillis = int64_t{1'700'000'000} * 1000;  // the test program's clock

std::string lines(const std::string& first, const std::string& last) {
  std::string s = first + "\n";
  for (int i = 1; i < 39; ++i) s += "line " + std::to_string(i) + "\n";
  return s + last + "\n";
}

// A temporary folder others may enter, removed at the end.
struct Folder {
  quarn::test::TempFolder temp{"quarn-nowrite"};
  fs::path path = temp.path();
  Folder() { fs::permissions(path, fs::perms(0755)); }
};

// Into `dir`: a merge whose sides both change a.txt on lines far apart (the library's content
// merge of it is clean) and b.txt on the same line (a conflict). The merge commit is made by
// hand from a resolved tree that keeps our a.txt, so the repository never held the blob the
// library's content merge makes. Returns that blob's id.
git_oid make_repository(const fs::path& dir) {
  GitFixture repo;
  repo.write("a.txt", lines("first", "last"));
  repo.write("b.txt", "one\n");
  repo.commit("base", 1000);
  repo.create_branch("side");
  repo.write("a.txt", lines("our first", "last"));
  repo.write("b.txt", "ours\n");
  repo.commit("ours", 1001);
  repo.checkout("side");
  repo.write("a.txt", lines("first", "their last"));
  repo.write("b.txt", "theirs\n");
  repo.commit("theirs", 1002);
  repo.checkout("main");
  repo.write("b.txt", "both\n");
  repo.merge("side", "merge side", 1003);
  fs::copy(repo.path(), dir, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const std::string merged = lines("our first", "their last");
  git_oid id;
  git_odb_hash(&id, merged.data(), merged.size(), GIT_OBJECT_BLOB);
  return id;
}

// Every file below .git/objects with its size and time.
std::map<std::string, std::pair<uintmax_t, int64_t>> object_files(const fs::path& repo) {
  std::map<std::string, std::pair<uintmax_t, int64_t>> files;
  const fs::path objects = repo / ".git" / "objects";
  for (auto& e : fs::recursive_directory_iterator(objects)) {
    if (!e.is_regular_file()) continue;
    files[fs::relative(e.path(), objects).string()] = {
        e.file_size(), e.last_write_time().time_since_epoch().count()};
  }
  return files;
}

bool holds_object(const fs::path& dir, const git_oid& id) {
  git_repository* raw = nullptr;
  if (git_repository_open(&raw, dir.c_str()) < 0) return false;
  RepositoryPtr repo(raw);
  git_odb* odb = nullptr;
  git_repository_odb(&odb, repo.get());
  const bool found = git_odb_exists(odb, &id) == 1;
  git_odb_free(odb);
  return found;
}

std::string run(const std::string& command, int& status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  status = pclose(pipe);
  return out;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

TEST(NoWrites, AnalysisAndReMergeLeaveTheObjectFolderAsItWas) {
  GitLibrary library;
  Folder folder;
  const fs::path dir = folder.path / "repo";
  const git_oid merged_blob = make_repository(dir);
  ASSERT_FALSE(holds_object(dir, merged_blob)) << "the fixture must not hold the merged blob";
  const auto before = object_files(dir);

  FixedClock clock(kNowMillis);
  AnalysisSettings settings;
  settings.clock = &clock;
  NoProgress quiet;
  for (unsigned threads : {1u, 4u}) {
    settings.threads = threads;
    auto report = run_analysis(dir.string(), report::AnalysisOptions{}, quiet, settings);
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_EQ(report->summary.merge_commits, 1u);
    EXPECT_EQ(report->summary.conflicted_merges, 1u);
    EXPECT_EQ(object_files(dir), before) << threads << " threads";
  }

  // The library's own way, through a handle of the caller's that could write.
  git_repository* raw = nullptr;
  ASSERT_EQ(git_repository_open(&raw, dir.c_str()), 0);
  RepositoryPtr repo(raw);
  git_object* head = nullptr;
  ASSERT_EQ(git_revparse_single(&head, repo.get(), "HEAD"), 0);
  auto conflicts = merge_conflict_paths(repo.get(), reinterpret_cast<const git_commit*>(head));
  git_object_free(head);
  ASSERT_TRUE(conflicts.has_value());
  EXPECT_EQ(*conflicts, std::vector<std::string>{"b.txt"});
  EXPECT_EQ(object_files(dir), before);
  EXPECT_FALSE(holds_object(dir, merged_blob));
}

TEST(NoWrites, ReadOnlyCopyReadByAnotherUserGivesTheSameReport) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "running the analysis as another user needs root; the object folder test "
                    "covers writes";
  }
  Folder folder;
  for (fs::path p = folder.path.parent_path(); !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (stat(p.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) {
      GTEST_SKIP() << p << " cannot be entered by another user";
    }
    if (p == p.root_path()) break;
  }
  const fs::path dir = folder.path / "repo";
  make_repository(dir);
  // The program goes where the other user can reach it: the build folder may lie in a folder
  // closed to everyone else.
  const std::string tool = (folder.path / "fixed-time-report").string();
  fs::copy_file(QUARN_FIXED_TIME_REPORT, tool);
  fs::permissions(tool, fs::perms(0755));
  int status = -1;
  const std::string writable = run(quoted(tool) + " " + quoted(dir.string()), status);
  ASSERT_EQ(status, 0);
  ASSERT_NE(writable.find("\"conflictedMerges\":1"), std::string::npos) << writable;

  // The same repository anew at the same path (the first run must not have left it anything),
  // owned by the other user (the library refuses a repository of someone else) and without any
  // write permission.
  fs::remove_all(dir);
  make_repository(dir);
  const auto before = object_files(dir);
  ASSERT_EQ(std::system(("chown -R 65534:65534 " + quoted(dir.string()) + " && chmod -R a-w " +
                         quoted(dir.string()))
                            .c_str()),
            0);
  const std::string read_only =
      run("setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=" +
              quoted(folder.path.string()) + " " + quoted(tool) + " " + quoted(dir.string()),
          status);
  ASSERT_EQ(status, 0) << read_only;
  EXPECT_EQ(read_only, writable);
  EXPECT_EQ(object_files(dir), before);
}

}  // namespace
}  // namespace quarn::analyzer
