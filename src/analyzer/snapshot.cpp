#include "analyzer/snapshot.h"

#include <git2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "analyzer/entities.h"
#include "analyzer/git_ptr.h"
#include "analyzer/language.h"
#include "analyzer/path_rules.h"
#include "analyzer/tree_walk.h"
#include "common/cores.h"
#include "common/utf8.h"

namespace quarn::analyzer {
namespace {

// ---- the walk over HEAD's tree ----

using BlobPtr = GitPtr<git_blob, git_blob_free>;

struct PickedBlob {
  PathIndex index;
  git_oid id;
};

// A folder of a History path, by the number of the folder it lies in (0: the root) and its name.
struct FolderKey {
  uint32_t parent;
  std::string_view name;
  bool operator==(const FolderKey&) const = default;
};

struct FolderKeyHash {
  std::size_t operator()(const FolderKey& key) const {
    return std::hash<std::string_view>()(key.name) * 31 + key.parent;
  }
};

struct TreeWalk {
  const History& history;
  const IgnoreRules& rules;
  // "a" and "a/b" for a History path a/b/c, each numbered from 1: folders outside these hold
  // nothing to measure. A folder is found by its parent and its name, never by its whole path,
  // whose length grows with its depth (hashing every folder's path costs the square of it).
  std::unordered_map<FolderKey, uint32_t, FolderKeyHash> folders;
  // The folders the walk is in, outermost first: each with the length of the prefix of the
  // entries in it. The root's (0, 0) stays at the bottom.
  std::vector<std::pair<std::size_t, uint32_t>> open{{0, 0}};
  std::string path;  // scratch, reused for every entry
  GlobScratch scratch;
  std::vector<PickedBlob> picked;
};

void collect_folders(TreeWalk& walk) {
  for (const std::string& p : walk.history.paths) {
    uint32_t parent = 0;
    std::size_t start = 0;
    for (std::size_t slash = p.find('/'); slash != std::string::npos; slash = p.find('/', start)) {
      const FolderKey key{parent, std::string_view(p).substr(start, slash - start)};
      parent = walk.folders.try_emplace(key, static_cast<uint32_t>(walk.folders.size() + 1))
                   .first->second;
      start = slash + 1;
    }
  }
}

// The walk side of measuring one entry of HEAD's tree: the cheap path tests and the History
// lookup, after which the blob is queued for reading. For a folder: whether to go through it.
bool measure_tree_entry(TreeWalk& walk, std::string_view prefix, const git_tree_entry* entry) {
  const git_object_t type = git_tree_entry_type(entry);
  if (type != GIT_OBJECT_BLOB && type != GIT_OBJECT_TREE) return false;  // submodules
  const std::string_view name = git_tree_entry_name(entry);
  // A name that is not UTF-8 never enters the History; a folder so named is skipped whole
  // rather than failing the measurement.
  if (!is_valid_utf8(name)) return false;
  if (type == GIT_OBJECT_TREE) {
    // The walk has left the folders whose prefixes are longer than this entry's.
    while (walk.open.back().first > prefix.size()) walk.open.pop_back();
    const auto found = walk.folders.find(FolderKey{walk.open.back().second, name});
    if (found == walk.folders.end()) return false;
    walk.open.emplace_back(prefix.size() + name.size() + 1, found->second);
    return true;
  }
  walk.path.assign(prefix);
  walk.path += name;
  const auto found = walk.history.path_index.find(walk.path);
  if (found == walk.history.path_index.end()) return false;
  if (is_generated_path(walk.path) || walk.rules.ignores(walk.path, walk.scratch)) return false;
  walk.picked.push_back(PickedBlob{found->second, *git_tree_entry_id(entry)});
  return false;
}

// The bytes at a blob's start that the library's binary test reads: the same bytes give the
// same answer.
constexpr std::size_t kBinaryTestBytes = 8000;

// One blob's measure, and why the blob could not be read: no object folder holds it, or one
// holds it damaged.
struct Measured {
  FileMeasure measure;
  ObjectTrouble trouble;
};

// A blob is judged binary from its first bytes, as the library judges it; only text is read
// whole, in bounded pieces: a binary blob of gigabytes costs what its start costs.
Measured measure_blob(ObjectReader& reader, const git_oid& id, std::string_view path) {
  Measured out;
  uint64_t size = 0;
  ObjectData data = reader.read_start(id, GIT_OBJECT_BLOB, kBinaryTestBytes, size, out.trouble);
  if (!data) return out;
  const std::size_t tested = std::min(data->size(), kBinaryTestBytes);
  if (git_blob_data_is_binary(data->data(), tested) != 0) return out;
  if (data->size() < size) {
    data = reader.read_start(id, GIT_OBJECT_BLOB, SIZE_MAX, size, out.trouble);
    if (!data || data->size() != size) return out;
  }
  out.measure = measure_content(path, *data);
  return out;
}

// The same through the library alone, for a handle without the engine's reader.
Measured measure_blob(git_repository* repo, const git_oid& id, std::string_view path) {
  Measured out;
  git_blob* raw = nullptr;
  const int rc = git_blob_lookup(&raw, repo, &id);
  const BlobPtr blob(raw);
  if (rc == GIT_ENOTFOUND) {
    out.trouble.kind = ObjectTrouble::Kind::missing;
  } else if (rc != 0) {
    out.trouble =
        ObjectTrouble{ObjectTrouble::Kind::damaged, "the object folders", git_error_text()};
  }
  if (rc != 0 || git_blob_is_binary(blob.get()) != 0) return out;
  const auto* data = static_cast<const char*>(git_blob_rawcontent(blob.get()));
  const auto size = static_cast<std::size_t>(git_blob_rawsize(blob.get()));
  out.measure = measure_content(path, std::string_view(data, data == nullptr ? 0 : size));
  return out;
}

// A handle for measuring on one thread: its own, reading through the engine's reader, or the
// one given when its own cannot be opened.
struct MeasureHandle {
  RepositoryPtr own;
  git_repository* repo = nullptr;
  ObjectReader* reader = nullptr;

  MeasureHandle(const std::string& git_dir, const std::shared_ptr<ObjectStore>& store,
                git_repository* given) {
    own = open_with_reader(git_dir, store, &reader);
    git_error_clear();
    repo = own ? own.get() : given;
    if (!own) reader = nullptr;
  }

  Measured measure(const git_oid& id, std::string_view path) {
    return reader ? measure_blob(*reader, id, path) : measure_blob(repo, id, path);
  }
};

// Runs `work` with a handle of its own (or `repo`) on the calling thread and, for `count`
// blobs, on up to `threads` threads in all (0: one per core), never fewer than 64 blobs a
// thread. Each extra thread opens its own handle on `git_dir` (libgit2 objects are not shared
// between threads); one that cannot open leaves its share to the others.
template <class Work>
void measure_on_threads(git_repository* repo, const std::string& git_dir,
                        const std::shared_ptr<ObjectStore>& store, unsigned threads,
                        std::size_t count, const Work& work) {
  constexpr std::size_t kBlobsPerWorker = 64;
  if (threads == 0) threads = usable_cores();
  const std::size_t wanted = std::min<std::size_t>(threads, count / kBlobsPerWorker);
  std::vector<std::jthread> workers;
  for (std::size_t w = 1; w < wanted; ++w) {
    try {
      workers.emplace_back([&work, &store, &git_dir] {
        MeasureHandle own(git_dir, store, nullptr);
        if (own.repo) work(own);
      });
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones running and this one share the work
    }
  }
  MeasureHandle mine(git_dir, store, repo);
  work(mine);
}  // joins

// Reads and measures the picked blobs; results land by position, so any number of workers
// gives the same vector.
std::vector<Measured> measure_blobs(git_repository* repo, const History& history,
                                    const std::vector<PickedBlob>& picked, unsigned threads,
                                    const std::shared_ptr<ObjectStore>& store) {
  std::vector<Measured> results(picked.size());
  std::atomic<std::size_t> next{0};
  measure_on_threads(
      repo, git_repository_path(repo), store, threads, picked.size(), [&](MeasureHandle& handle) {
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < picked.size();) {
          results[i] = handle.measure(picked[i].id, history.paths[picked[i].index]);
        }
      });
  return results;
}

// A blob of HEAD's tree that the path rules and the ignore rules let through, History or not.
struct Candidate {
  std::string path;
  git_oid id;
};

struct CandidateScan {
  const IgnoreRules& rules;
  std::vector<Candidate> found;
  std::string path;  // scratch
  GlobScratch scratch;
};

// The History-free half of measure_tree_entry: the same entries pass, except that whether the
// History knows the path is left to the caller.
bool note_candidate(CandidateScan& scan, std::string_view prefix, const git_tree_entry* entry) {
  const git_object_t type = git_tree_entry_type(entry);
  if (type != GIT_OBJECT_BLOB && type != GIT_OBJECT_TREE) return false;
  const std::string_view name = git_tree_entry_name(entry);
  if (!is_valid_utf8(name)) return false;
  if (type == GIT_OBJECT_TREE) return true;
  scan.path.assign(prefix);
  scan.path += name;
  if (is_generated_path(scan.path) || scan.rules.ignores(scan.path, scan.scratch)) return false;
  scan.found.push_back(Candidate{scan.path, *git_tree_entry_id(entry)});
  return false;
}

}  // namespace

struct EarlySnapshot::State {
  State(std::string dir, std::shared_ptr<ObjectStore> objects, IgnoreRules ignore)
      : git_dir(std::move(dir)), store(std::move(objects)), rules(std::move(ignore)) {}

  std::string git_dir;
  std::shared_ptr<ObjectStore> store;
  const IgnoreRules rules;  // a copy: compiled patterns are shared, not compiled again
  std::vector<Candidate> candidates;
  std::vector<Measured> results;
  bool listed = false;  // HEAD's tree was read; candidates and results are then final in size
  std::atomic<std::size_t> next{0};
  // Set once the History is known: from then on a candidate it does not hold is passed over.
  std::atomic<const History*> history{nullptr};
  std::mutex mutex;
  std::condition_variable listing_done;
  bool listing_finished = false;

  // Measures candidates until none is left; each is taken by exactly one caller.
  void measure(MeasureHandle& handle) {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < candidates.size();) {
      const History* known = history.load(std::memory_order_acquire);
      if (known && !known->path_index.contains(candidates[i].path)) continue;
      results[i] = handle.measure(candidates[i].id, candidates[i].path);
    }
  }

  void run() {
    MeasureHandle handle(git_dir, store, nullptr);
    Result<HeadTree> head =
        handle.reader ? head_tree(handle.repo) : Result<HeadTree>(err(std::string()));
    CandidateScan scan{rules, {}, {}, {}};
    const bool ok = head && walk_tree(head->tree.get(), [&scan](std::string_view prefix,
                                                                const git_tree_entry* entry) {
                              return note_candidate(scan, prefix, entry);
                            }) == 0;
    if (ok) {
      candidates = std::move(scan.found);
      results.resize(candidates.size());
    }
    {
      const std::lock_guard lock(mutex);
      listed = ok;
      listing_finished = true;
    }
    listing_done.notify_all();
    if (!ok) return;
    // The patterns are compiled before any blob is measured, one language at a time, so that
    // the workers that join later find the common ones ready.
    std::array<bool, 7> seen{};
    for (const Candidate& c : candidates) {
      seen[static_cast<std::size_t>(language_for_path(c.path))] = true;
    }
    for (std::size_t i = 0; i < seen.size(); ++i) {
      const auto language = static_cast<Language>(i);
      if (seen[i] && language != Language::other) (void)entity_pattern(language);
    }
    head->tree.reset();  // released before the blobs are read
    measure(handle);
  }
};

EarlySnapshot::EarlySnapshot(const std::string& git_dir, std::shared_ptr<ObjectStore> store,
                             const IgnoreRules& rules)
    : state_(std::make_unique<State>(git_dir, std::move(store), rules)) {
  try {
    thread_ = std::jthread([state = state_.get()] { state->run(); });
  } catch (const std::system_error&) {
    // No thread to be had: finish() measures everything after the walk.
    state_->listing_finished = true;
  }
}

EarlySnapshot::~EarlySnapshot() {
  if (thread_.joinable()) {
    state_->next.store(std::numeric_limits<std::size_t>::max() / 2);  // nothing left to take
    thread_.join();
  }
}

Result<SnapshotMap> EarlySnapshot::finish(git_repository* repo, const History& history,
                                          unsigned threads, UnreadableObjects* unreadable) {
  State& state = *state_;
  {
    std::unique_lock lock(state.mutex);
    state.listing_done.wait(lock, [&state] { return state.listing_finished; });
  }
  if (!state.listed) {
    // Whatever went wrong is met again, and reported, by the measurement proper.
    if (thread_.joinable()) thread_.join();
    return measure_snapshot(repo, history, state.rules, threads, state.store, unreadable);
  }
  state.history.store(&history, std::memory_order_release);
  const std::size_t left =
      state.candidates.size() - std::min(state.candidates.size(), state.next.load());
  measure_on_threads(repo, state.git_dir, state.store, threads, left,
                     [&state](MeasureHandle& handle) { state.measure(handle); });
  thread_.join();
  SnapshotMap snapshot;
  for (std::size_t i = 0; i < state.candidates.size(); ++i) {
    const auto found = history.path_index.find(state.candidates[i].path);
    if (found == history.path_index.end()) continue;
    Measured& measured = state.results[i];
    if (unreadable) unreadable->note(state.candidates[i].id, measured.trouble);
    snapshot.insert_or_assign(found->second, std::move(measured.measure));  // a later one replaces
  }
  return snapshot;
}

Result<SnapshotMap> measure_snapshot(git_repository* given, const History& history,
                                     const IgnoreRules& rules, unsigned threads,
                                     std::shared_ptr<ObjectStore> store,
                                     UnreadableObjects* unreadable) {
  // Objects are read through the engine's reader: packs by positioned reads rather than mapped
  // into this process, and no object file opened that could make the reading wait.
  if (!store) store = ObjectStore::open(given, kSnapshotCacheBytes);
  RepositoryPtr reading = open_with_reader(git_repository_path(given), store, nullptr, unreadable);
  git_error_clear();
  git_repository* repo = reading ? reading.get() : given;
  Result<HeadTree> head = head_tree(repo);
  if (!head) return err(std::move(head).error());
  TreePtr tree = std::move(head->tree);

  TreeWalk walk{history, rules, {}, {{0, 0}}, {}, {}, {}};
  collect_folders(walk);
  const auto visit = [&walk](std::string_view prefix, const git_tree_entry* entry) {
    return measure_tree_entry(walk, prefix, entry);
  };
  if (walk_tree(tree.get(), visit) != 0) return err(git_error_text());
  tree.reset();

  std::vector<Measured> measures = measure_blobs(repo, history, walk.picked, threads, store);
  SnapshotMap snapshot;
  snapshot.reserve(walk.picked.size());
  for (std::size_t i = 0; i < walk.picked.size(); ++i) {
    if (unreadable) unreadable->note(walk.picked[i].id, measures[i].trouble);
    snapshot.insert_or_assign(walk.picked[i].index,
                              std::move(measures[i].measure));  // a later entry replaces
  }
  return snapshot;
}

}  // namespace quarn::analyzer
