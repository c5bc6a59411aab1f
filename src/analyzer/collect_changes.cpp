/*
 * Finds out what each walked commit changed, or where its merge conflicts, and spreads that work
 * over threads. ChangeStream cuts the commit list into chunks; workers claim chunks through an
 * atomic counter, write into the result slots of their chunk and flag it done, while take() waits
 * for that flag and moves the result out. ChangeReader handles a single commit: it compares raw
 * trees itself and turns to the library when renames are possible or library_diff_ is set. Short
 * lists and single-threaded runs start no worker, and take() then does the reading itself.
 */
#include "analyzer/collect_changes.h"

#include <algorithm>

#include "analyzer/collect.h"
#include "analyzer/git_ptr.h"
#include "common/utf8.h"

namespace quarn::analyzer {
namespace {

constexpr size_t kChunk = 32;
constexpr size_t kTreeCacheSize = 1024;
constexpr size_t kBaseCacheBytes = size_t{8} << 20;

// "tree <hex>\n" and the "parent <hex>\n" lines that follow it, as every commit starts.
bool parse_commit_head(const std::string& text, git_oid& tree, bool& has_parent,
                       git_oid& parent) {
  constexpr size_t kHex = GIT_OID_HEXSZ;
  // The length test comes first because text[5 + kHex] is read next: with 40 hex digits the line
  // takes 46 bytes and its newline sits at index 45.
  if (text.size() < 5 + kHex + 1 || text.compare(0, 5, "tree ") != 0 || text[5 + kHex] != '\n' ||
      git_oid_fromstrn(&tree, text.data() + 5, kHex) < 0) {
    return false;
  }
  const size_t at = 5 + kHex + 1;
  // A text of exactly 46 bytes is still fine here, since compare() accepts a position equal to the
  // size and reports a mismatch. Without a parent line, parent is left unset, so callers must test
  // has_parent before using it.
  has_parent = text.compare(at, 7, "parent ") == 0;
  if (!has_parent) return true;
  return text.size() >= at + 7 + kHex + 1 && text[at + 7 + kHex] == '\n' &&
         git_oid_fromstrn(&parent, text.data() + at + 7, kHex) == 0;
}
// Below this many commits, extra repository handles cost more than they save.
constexpr size_t kMinCommitsForWorkers = 64;

}  // namespace

// Replays the merge of the first two parents in memory against their merge base. An empty list
// means the merge had no conflicts; nullopt means it could not be replayed, which includes parents
// with unrelated histories, as these have no merge base.
std::optional<std::vector<std::string>> merge_conflict_paths(git_repository* repo,
                                                             const git_commit* merge) {
  git_commit* raw = nullptr;
  if (git_commit_parent(&raw, merge, 0) < 0) return std::nullopt;
  CommitPtr ours(raw);
  if (git_commit_parent(&raw, merge, 1) < 0) return std::nullopt;
  CommitPtr theirs(raw);
  git_oid base_id;
  if (git_merge_base(&base_id, repo, git_commit_id(ours.get()), git_commit_id(theirs.get())) < 0) {
    return std::nullopt;
  }
  if (git_commit_lookup(&raw, repo, &base_id) < 0) return std::nullopt;
  CommitPtr base(raw);
  git_tree* tree = nullptr;
  if (git_commit_tree(&tree, base.get()) < 0) return std::nullopt;
  TreePtr base_tree(tree);
  if (git_commit_tree(&tree, ours.get()) < 0) return std::nullopt;
  TreePtr our_tree(tree);
  if (git_commit_tree(&tree, theirs.get()) < 0) return std::nullopt;
  TreePtr their_tree(tree);

  git_merge_options opts = GIT_MERGE_OPTIONS_INIT;
  git_index* raw_index = nullptr;
  if (git_merge_trees(&raw_index, repo, base_tree.get(), our_tree.get(), their_tree.get(),
                      &opts) < 0) {
    return std::nullopt;
  }
  IndexPtr index(raw_index);
  std::vector<std::string> paths;
  if (!git_index_has_conflicts(index.get())) return paths;
  git_index_conflict_iterator* raw_it = nullptr;
  if (git_index_conflict_iterator_new(&raw_it, index.get()) < 0) return std::nullopt;
  ConflictIteratorPtr it(raw_it);
  for (;;) {
    const git_index_entry* ancestor = nullptr;
    const git_index_entry* our = nullptr;
    const git_index_entry* their = nullptr;
    int rc = git_index_conflict_next(&ancestor, &our, &their, it.get());
    if (rc == GIT_ITEROVER) break;
    if (rc < 0) continue;
    // The side that deleted the file has no entry, so a file changed by ours and deleted by theirs
    // is named by our entry. The ancestor serves when both sides lack one.
    const git_index_entry* entry = our ? our : their ? their : ancestor;
    if (!entry || !entry->path || !is_valid_utf8(entry->path)) continue;
    paths.emplace_back(entry->path);
  }
  // unique() drops only adjacent duplicates, so the sort has to come first.
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return paths;
}

ChangeReader::ChangeReader(git_repository* repo, std::shared_ptr<const ObjectStore> store,
                           bool library_diff)
    : repo_(repo),
      library_diff_(library_diff),
      objects_(std::move(store), repo, kBaseCacheBytes),
      trees_(objects_, kTreeCacheSize) {
  git_diff_options_init(&diff_options_, GIT_DIFF_OPTIONS_VERSION);
  // With type changes included, a file that becomes a symlink is one delta instead of a delete and
  // an add.
  diff_options_.flags |= GIT_DIFF_INCLUDE_TYPECHANGE | GIT_DIFF_IGNORE_SUBMODULES;
  git_diff_find_options_init(&find_options_, GIT_DIFF_FIND_OPTIONS_VERSION);
  find_options_.flags |= GIT_DIFF_FIND_RENAMES;
  find_options_.rename_limit = 200;
}

// Commits with no parent or one parent are diffed. Merges of three or more parents, or any merge
// when detect_conflicts is off, come back with no paths and with conflicts absent.
CommitChanges ChangeReader::read(const WalkedCommit& commit, bool detect_conflicts) {
  if (commit.parent_count <= 1) return diff_commit(commit.id);
  CommitChanges changes;
  if (commit.parent_count == 2 && detect_conflicts) {
    git_commit* raw = nullptr;
    const auto start = std::chrono::steady_clock::now();
    if (git_commit_lookup(&raw, repo_, &commit.id) == 0) {
      CommitPtr merge(raw);
      changes.conflicts = merge_conflict_paths(repo_, merge.get());
    }
    merge_time_ += std::chrono::steady_clock::now() - start;
  }
  return changes;
}

// Gets the tree ids from the raw commit texts of the commit and its first parent. If either text
// does not parse, the library path below sets all outputs again, so half-filled values from the
// first attempt do not survive. For a root commit parent_tree stays unset.
int ChangeReader::commit_trees(const git_oid& id, git_oid& tree, bool& has_parent,
                               git_oid& parent_tree) {
  auto text = objects_.read(id, GIT_OBJECT_COMMIT);
  git_oid parent;
  if (text && parse_commit_head(*text, tree, has_parent, parent)) {
    if (!has_parent) return 0;
    auto parent_text = objects_.read(parent, GIT_OBJECT_COMMIT);
    bool grandparent = false;
    git_oid unused;
    if (parent_text && parse_commit_head(*parent_text, parent_tree, grandparent, unused)) return 0;
  }
  // Anything unusual goes through the library, which then also words the error.
  git_commit* raw = nullptr;
  if (git_commit_lookup(&raw, repo_, &id) < 0) return -1;
  CommitPtr commit(raw);
  tree = *git_commit_tree_id(commit.get());
  has_parent = git_commit_parentcount(commit.get()) > 0;
  if (!has_parent) return 0;
  if (git_commit_parent(&raw, commit.get(), 0) < 0) return -1;
  CommitPtr first_parent(raw);
  parent_tree = *git_commit_tree_id(first_parent.get());
  return 0;
}

CommitChanges ChangeReader::diff_commit(const git_oid& id) {
  CommitChanges changes;
  // The error text is taken at once, before another library call can replace it. Paths are still
  // empty at each failure, because library_paths() fills them after its last failing step.
  auto fail = [&changes]() {
    changes.failed = true;
    changes.error = git_error_text();
    return std::move(changes);
  };
  git_oid tree_id;
  git_oid parent_tree_id;
  bool has_parent = false;
  if (commit_trees(id, tree_id, has_parent, parent_tree_id) < 0) return fail();
  // A root commit has no old tree and is compared with nothing, so its files all count as added.
  const git_oid* old_id = has_parent ? &parent_tree_id : nullptr;
  if (library_diff_) {
    if (library_paths(old_id, tree_id, nullptr, changes.paths) < 0) return fail();
    return changes;
  }
  RawTree new_tree = trees_.get(tree_id);
  if (!new_tree) return fail();
  RawTree old_tree;
  if (old_id) {
    old_tree = trees_.get(*old_id);
    if (!old_tree) return fail();
  }
  // The list is kept between commits to reuse its storage. Its strings may have been moved out by
  // the previous call, so it must be emptied here.
  deltas_.clear();
  if (diff_trees(trees_, old_tree, new_tree, deltas_) < 0) return fail();
  if (has_rename_candidates(deltas_)) {
    // Renames need the library's similarity measure; the changed paths bound its diff.
    if (library_paths(old_id, tree_id, &deltas_, changes.paths) < 0) return fail();
    return changes;
  }
  changes.paths.reserve(deltas_.size());
  for (TreeDelta& d : deltas_) {
    if (is_valid_utf8(d.path)) changes.paths.push_back(std::move(d.path));
  }
  return changes;
}

int ChangeReader::library_paths(const git_oid* old_id, const git_oid& new_id,
                                const std::vector<TreeDelta>* paths,
                                std::vector<std::string>& out) {
  git_tree* raw = nullptr;
  if (git_tree_lookup(&raw, repo_, &new_id) < 0) return -1;
  TreePtr new_tree(raw);
  TreePtr old_tree;
  if (old_id) {
    if (git_tree_lookup(&raw, repo_, old_id) < 0) return -1;
    old_tree.reset(raw);
  }
  // Works on a copy because the pathspec points into a local vector and the caller's strings;
  // stored in diff_options_, those pointers would dangle after the return.
  git_diff_options options = diff_options_;
  std::vector<char*> pathspec;
  if (paths) {
    pathspec.reserve(paths->size());
    for (const TreeDelta& d : *paths) pathspec.push_back(const_cast<char*>(d.path.c_str()));
    options.pathspec.strings = pathspec.data();
    options.pathspec.count = pathspec.size();
    // Takes the paths literally. Otherwise a file named "a[1].txt" would be read as a glob pattern
    // and match "a1.txt" instead.
    options.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH;
  }
  git_diff* raw_diff = nullptr;
  if (git_diff_tree_to_tree(&raw_diff, repo_, old_tree.get(), new_tree.get(), &options) < 0) {
    return -1;
  }
  DiffPtr diff(raw_diff);
  // Failed rename detection does not fail the commit: the diff is used as it stands, and the error
  // is cleared so that it isn't reported for something else later.
  if (git_diff_find_similar(diff.get(), &find_options_) < 0) git_error_clear();
  const size_t n = git_diff_num_deltas(diff.get());
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
    const char* path = delta->new_file.path ? delta->new_file.path : delta->old_file.path;
    if (!path || !is_valid_utf8(path)) continue;
    out.emplace_back(path);
  }
  return 0;
}

// Keeps a reference to commits, which must outlive the stream and stay unchanged while workers
// run. hardware_concurrency() may return 0, which ends in the inline branch.
ChangeStream::ChangeStream(git_repository* repo, const std::vector<WalkedCommit>& commits,
                           const ChangeSettings& settings)
    : commits_(commits), settings_(settings), results_(commits.size()) {
  unsigned threads = settings.threads ? settings.threads : std::thread::hardware_concurrency();
  // Rounds up: 70 commits give (70 + 31) / 32 = 3 chunks, the last holding 6.
  chunk_count_ = (commits.size() + kChunk - 1) / kChunk;
  if (threads <= 1 || commits.size() < kMinCommitsForWorkers) {
    inline_reader_ =
        std::make_unique<ChangeReader>(repo, ObjectStore::open(repo), settings.library_diff);
    return;
  }
  repo_path_ = git_repository_path(repo);
  store_ = ObjectStore::open(repo);
  chunk_done_ = std::make_unique<std::atomic<bool>[]>(chunk_count_);
  threads = static_cast<unsigned>(std::min<size_t>(threads, chunk_count_));
  workers_.reserve(threads);
  // Started last, because work() uses the path, store, flags and chunk count set above.
  for (unsigned t = 0; t < threads; ++t) workers_.emplace_back([this] { work(); });
}

ChangeStream::~ChangeStream() {
  // Set before joining, so that workers quit at the next commit instead of finishing the whole
  // list.
  stop_ = true;
  finish();
}

void ChangeStream::finish() {
  for (auto& w : workers_) {
    if (w.joinable()) w.join();
  }
}

// Commits that failed in the walk keep a default result, matching what take() returns for them
// inline.
void ChangeStream::run_chunk(ChangeReader& reader, size_t chunk) {
  const size_t end = std::min(commits_.size(), (chunk + 1) * kChunk);
  for (size_t i = chunk * kChunk; i < end && !stop_; ++i) {
    if (!commits_[i].failed) results_[i] = reader.read(commits_[i], settings_.detect_conflicts);
  }
}

void ChangeStream::work() {
  git_repository* raw = nullptr;
  const bool opened = git_repository_open(&raw, repo_path_.c_str()) == 0;
  const std::string open_error = opened ? std::string() : git_error_text();
  RepositoryPtr repo(raw);
  std::unique_ptr<ChangeReader> reader;
  if (opened) reader = std::make_unique<ChangeReader>(repo.get(), store_, settings_.library_diff);
  // Adds the reader's merge time on leaving work(). It is declared after reader and so destroyed
  // before it, while the reader still exists.
  struct AddTime {
    std::atomic<int64_t>& total;
    const std::unique_ptr<ChangeReader>& reader;
    ~AddTime() {
      if (reader) total += reader->merge_time().count();
    }
  } add_time{merge_nanos_, reader};
  for (;;) {
    // The atomic increment gives each chunk to one worker, so slots in results_ are written
    // without a lock.
    const size_t chunk = next_chunk_++;
    if (chunk >= chunk_count_ || stop_) break;
    if (reader) {
      run_chunk(*reader, chunk);
    } else {
      // A worker that could not open the repository still completes its chunks, as failures;
      // take() would wait forever on a chunk that is never flagged.
      const size_t end = std::min(commits_.size(), (chunk + 1) * kChunk);
      for (size_t i = chunk * kChunk; i < end; ++i) {
        results_[i].failed = true;
        results_[i].error = open_error;
      }
    }
    {
      // The flag changes under the mutex so that a waiter cannot test it, miss the notification
      // and then sleep.
      std::lock_guard lock(mutex_);
      chunk_done_[chunk] = true;
    }
    ready_.notify_all();
  }
}

// Workers add their share when they end, so the total is complete only after finish(). It sums
// over threads and can exceed elapsed time.
std::chrono::nanoseconds ChangeStream::merge_time() const {
  if (inline_reader_) return inline_reader_->merge_time();
  return std::chrono::nanoseconds(merge_nanos_.load());
}

CommitChanges ChangeStream::take(size_t index) {
  if (inline_reader_) {
    if (commits_[index].failed) return {};
    return inline_reader_->read(commits_[index], settings_.detect_conflicts);
  }
  const size_t chunk = index / kChunk;
  // A finished chunk is seen through the atomic flag without locking, and that load also makes the
  // worker's writes to results_ visible here.
  if (!chunk_done_[chunk]) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return chunk_done_[chunk].load(); });
  }
  return std::move(results_[index]);
}

}  // namespace quarn::analyzer
