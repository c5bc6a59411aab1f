#pragma once
// Git repositories built in code for tests: a temporary folder (removed on destruction) holding a
// repository whose commits carry exactly the signatures, times, messages and parents a test asks
// for. Commit objects are written byte for byte, so unusual signatures (empty e-mail, blanks, bytes
// that are not UTF-8) can be recorded as well.
#include <git2.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "temp/temp_folder.h"

namespace quarn::test {

struct GitSignature {
  std::string name = "Ada Lovelace";
  std::string email = "ada@example.org";
  int64_t time = 0;  // Unix seconds
  int offset_minutes = 0;
};

struct CommitSpec {
  std::string message;
  GitSignature author;
  GitSignature committer;
};

class GitFixture {
 public:
  enum class Layout { work_tree, bare };

  // An empty repository (no commits) on branch "main".
  explicit GitFixture(Layout layout = Layout::work_tree);
  ~GitFixture();
  GitFixture(const GitFixture&) = delete;
  GitFixture& operator=(const GitFixture&) = delete;

  // The work-tree folder, or the repository folder of a bare repository.
  const std::filesystem::path& path() const { return path_; }
  git_repository* repo() const { return repo_; }

  // Staging: each call changes the work tree (when there is one) and the index. Paths are
  // repository-relative with '/' and may hold any bytes but '/' and NUL in their components.
  void write(std::string_view path, std::string_view content);
  void write_symlink(std::string_view path, std::string_view target);
  void write_executable(std::string_view path, std::string_view content);
  // A submodule entry pointing at a commit id (hex); only the index holds it.
  void write_gitlink(std::string_view path, std::string_view commit_hex);
  void remove(std::string_view path);
  void rename(std::string_view from, std::string_view to);
  // A file in the work tree only (not staged), for example an ignore file.
  void write_untracked(std::string_view path, std::string_view content);

  // Commits the index on top of HEAD (a root commit when HEAD is unborn) and moves the current
  // branch, or the detached HEAD, to it. Returns the commit id in hex.
  std::string commit(const CommitSpec& spec);
  // Author and committer are the default person at `time`.
  std::string commit(std::string_view message, int64_t time);
  // Commits the index with HEAD and each of `others` (branch names or commit ids) as parents. The
  // index is the merge result, so stage the resolution first; the parents' own contents decide
  // whether re-merging them conflicts.
  std::string merge(const std::vector<std::string>& others, const CommitSpec& spec);
  std::string merge(std::string_view other, std::string_view message, int64_t time);

  // A branch at HEAD's commit.
  void create_branch(std::string_view name);
  // HEAD points to the branch; the index and the work tree take its tree.
  void checkout(std::string_view branch);
  // HEAD on a new branch without commits and an empty index: the next commit is a new root.
  void orphan(std::string_view branch);
  // HEAD detached at a commit (branch name or id).
  void detach(std::string_view commit);

  std::string head_id() const;

 private:
  std::string write_commit(const std::vector<git_oid>& parents, const CommitSpec& spec);
  void stage(std::string_view path, std::string_view content, uint32_t mode);
  git_oid resolve(std::string_view spec) const;
  void load_tree_into_index(const git_oid& commit_id);

  // Declared first, so libgit2 is shut down only after the folder has been removed, as before
  // the folder had a helper of its own.
  struct Library {
    Library() { git_libgit2_init(); }
    ~Library() { git_libgit2_shutdown(); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
  } library_;
  TempFolder folder_{"quarn-git"};
  std::filesystem::path path_ = folder_.path();
  git_repository* repo_ = nullptr;
  git_index* index_ = nullptr;
  bool bare_ = false;
};

// The default person at `time`, as both author and committer.
CommitSpec commit_spec(std::string_view message, int64_t time);

}  // namespace quarn::test
