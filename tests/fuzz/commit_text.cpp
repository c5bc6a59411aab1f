// Commit headers and signatures as the engine reads them, held against the library's reading:
// where the engine parses a commit itself, the History must record what the library's walk
// would (tree, parents, committer time, author key, bug-fix mark). The input is up to four
// commits between markers, stored loose as objects 1 to 4; a parent named by the id of another
// of them links the history that the engine's walk and the split's scan then read from commit 1.
#include <cstdio>
#include <string>
#include <vector>

#include "analyzer/collect/collect.h"
#include "analyzer/collect/commit_walk.h"
#include "analyzer/split/commit_scan.h"
#include "common/utf8.h"
#include "fuzz_input.h"
#include "fuzz_target.h"
#include "scratch_repository.h"

namespace quarn::fuzz::commit_text {

constexpr unsigned kMostCommits = 4;

bool is_bugfix(std::string_view message) {
  return analyzer::is_bugfix_message(message) && is_valid_utf8(message);
}

// The engine's parse of `text` against the library's of the same object.
void compare_with_library(git_repository* library, const git_oid& id, std::string_view text) {
  analyzer::CommitText ours;
  const bool parsed = analyzer::parse_commit_text(text, ours);
  git_oid tree;
  if (analyzer::parse_commit_tree(text, tree) && parsed) {
    QUARN_FUZZ_EXPECT(git_oid_equal(&tree, &ours.tree));
  }
  if (!parsed) return;
  git_commit* raw = nullptr;
  bool read = false;
  std::string refusal;
  {
    // The system's libgit2 loses a few bytes of some odd commits it parses.
    const LeaksUnchecked library_leaks;
    read = git_commit_lookup(&raw, library, &id) == 0;
    const git_error* error = git_error_last();
    if (!read && error && error->message) refusal = error->message;
  }
  git_error_clear();
  // What the engine parses, the library parses too, but for a signature it refuses where git
  // shows the commit: the engine reads that one all the same.
  if (!read) {
    if (refusal.find("signature") == std::string::npos) {
      std::fprintf(stderr, "the library refused a commit the engine read: %s\n", refusal.c_str());
    }
    QUARN_FUZZ_EXPECT(refusal.find("signature") != std::string::npos);
    return;
  }
  const analyzer::CommitPtr commit(raw);
  QUARN_FUZZ_EXPECT(git_oid_equal(&ours.tree, git_commit_tree_id(commit.get())));
  QUARN_FUZZ_EXPECT(ours.parents.size() == git_commit_parentcount(commit.get()));
  for (unsigned p = 0; p < ours.parents.size(); ++p) {
    QUARN_FUZZ_EXPECT(git_oid_equal(&ours.parents[p], git_commit_parent_id(commit.get(), p)));
  }
  QUARN_FUZZ_EXPECT(ours.time == git_commit_time(commit.get()));
  const git_signature* author = git_commit_author(commit.get());
  QUARN_FUZZ_EXPECT(
      analyzer::author_key(ours.author_email, ours.author_name) ==
      analyzer::author_key(author->email ? author->email : "", author->name ? author->name : ""));
  const char* message = git_commit_message(commit.get());
  QUARN_FUZZ_EXPECT(is_bugfix(ours.message) == (message && is_bugfix(message)));
}

QUARN_FUZZ_TARGET(commit_text) {
  ScratchRepository& scratch = ScratchRepository::get();
  scratch.clear();
  FuzzInput input(data, size);
  std::vector<std::string_view> commits;
  while (commits.size() < kMostCommits && !input.empty()) {
    const std::string_view text = input.piece();
    std::string object = "commit " + std::to_string(text.size());
    object.push_back('\0');
    object.append(text);
    scratch.write_compressed(loose_path(numbered_id(static_cast<uint8_t>(commits.size() + 1))),
                             object);
    commits.push_back(text);
  }
  const std::string path = git_repository_path(scratch.repo());
  git_repository* raw = nullptr;
  if (git_repository_open(&raw, path.c_str()) < 0) return 0;
  const analyzer::RepositoryPtr library(raw);
  for (std::size_t i = 0; i < commits.size(); ++i) {
    const git_oid id = numbered_id(static_cast<uint8_t>(i + 1));
    compare_with_library(library.get(), id, commits[i]);
    // The text read past the library's parse is the one stored.
    std::string stored;
    if (analyzer::read_commit_text(library.get(), id, stored)) {
      QUARN_FUZZ_EXPECT(stored == commits[i]);
    }
    git_error_clear();
  }

  auto store = scratch.open_store();
  analyzer::ObjectReader reader(store, library.get());
  analyzer::CommitWalk walk(reader, nullptr);
  if (walk.walk(numbered_id(1), [](analyzer::CommitWalk::Node) {})) {
    for (analyzer::CommitWalk::Node n : walk.time_order()) {
      analyzer::WalkedCommit recorded;
      QUARN_FUZZ_EXPECT(walk.record(n, recorded));
    }
  }
  std::vector<analyzer::ScannedCommit> scanned;
  static_cast<void>(analyzer::scan_commits(store, library.get(), numbered_id(1), 1, scanned));
  git_error_clear();
  return 0;
}

}  // namespace quarn::fuzz::commit_text
