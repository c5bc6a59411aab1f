#include "analyzer/split.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <system_error>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "analyzer/entities.h"
#include "analyzer/git_ptr.h"
#include "analyzer/split_versions.h"

namespace quarn::analyzer {
namespace {

using ObjectPtr = GitPtr<git_object, git_object_free>;
using TreeEntryPtr = GitPtr<git_tree_entry, git_tree_entry_free>;

// Commits read ahead of the grouping: their versions are read in parallel, and at most this
// many are read in vain when the limit is reached.
constexpr std::size_t kBatch = 512;

struct OidHash {
  std::size_t operator()(const git_oid& id) const {
    std::size_t h;
    std::memcpy(&h, id.id, sizeof h);
    return h;
  }
};
struct OidEqual {
  bool operator()(const git_oid& a, const git_oid& b) const { return git_oid_equal(&a, &b); }
};
template <class T>
using OidMap = std::unordered_map<git_oid, T, OidHash, OidEqual>;

// A path that no tree entry can have: nothing is ever found under it.
bool is_addressable(std::string_view path) {
  return !path.empty() && path.find('\0') == std::string_view::npos;
}

// The entry at the file's path in a tree, as far as a diff limited to that path can see it.
struct PathEntry {
  bool present = false;
  git_oid id{};
  uint32_t mode = 0;

  bool operator==(const PathEntry& o) const {
    return present == o.present && (!present || (mode == o.mode && git_oid_equal(&id, &o.id)));
  }
};

// Finds the file's entry in commit trees, remembering the answer for every tree along the path:
// most commits leave the folders above the file untouched, so the walk rarely reads more than
// the root tree of a commit. Two trees with equal entries at the path have nothing to diff there.
class PathProbe {
 public:
  PathProbe(git_repository* repo, std::string_view path) : repo_(repo) {
    if (!is_addressable(path)) return;
    for (std::size_t begin = 0;;) {
      const std::size_t slash = path.find('/', begin);
      parts_.emplace_back(path.substr(begin, slash - begin));
      if (slash == std::string_view::npos) break;
      begin = slash + 1;
    }
    memo_.resize(parts_.size());
  }

  Result<PathEntry> in_tree(const git_oid& tree_id) {
    if (parts_.empty()) return PathEntry{};
    return at_depth(tree_id, 0);
  }

 private:
  Result<PathEntry> at_depth(const git_oid& tree_id, std::size_t depth) {
    OidMap<PathEntry>& memo = memo_[depth];
    if (const auto found = memo.find(tree_id); found != memo.end()) return found->second;
    git_tree* raw = nullptr;
    if (git_tree_lookup(&raw, repo_, &tree_id) < 0) return err(git_error_text());
    const TreePtr tree(raw);
    PathEntry entry;
    if (const git_tree_entry* e = git_tree_entry_byname(tree.get(), parts_[depth].c_str())) {
      if (depth + 1 == parts_.size()) {
        entry = PathEntry{true, *git_tree_entry_id(e), git_tree_entry_filemode_raw(e)};
      } else if (git_tree_entry_type(e) == GIT_OBJECT_TREE) {
        auto below = at_depth(*git_tree_entry_id(e), depth + 1);
        if (!below) return below;
        entry = *below;
      }
    }
    memo.emplace(tree_id, entry);
    return entry;
  }

  git_repository* repo_;
  std::vector<std::string> parts_;
  std::vector<OidMap<PathEntry>> memo_;  // per depth: tree id -> entry at the rest of the path
};

// Adds the names of the units holding lines first..last. The units cover every line of their
// version once, in order; a line past the end belongs to the last unit.
void charge_lines(const std::vector<Entity>& units, const LineRange& lines,
                  std::vector<std::string_view>& touched) {
  auto unit = std::lower_bound(units.begin(), units.end(), lines.first,
                               [](const Entity& e, uint64_t line) { return e.last < line; });
  for (; unit != units.end() && unit->first <= lines.last; ++unit) touched.emplace_back(unit->name);
  if (lines.last > units.back().last) touched.emplace_back(units.back().name);
}

// A commit with one parent whose diff changed the file, waiting for its versions to be read.
struct Candidate {
  std::vector<FileChange> changes;
};

// The walk, yielding the commits whose diff has a new side of the file.
class CandidateWalk {
 public:
  CandidateWalk(git_repository* repo, std::string_view path, git_revwalk* walk,
                const git_diff_options& options, SplitStats& stats)
      : repo_(repo), path_(path), walk_(walk), options_(options), probe_(repo, path),
        stats_(stats) {}

  // The next candidate; none at the end of the walk. Errors are libgit2's texts.
  Result<std::optional<Candidate>> next() {
    git_oid id;
    for (;;) {
      const int next = git_revwalk_next(&id, walk_);
      if (next == GIT_ITEROVER) return std::optional<Candidate>();
      if (next < 0) return err(git_error_text());
      ++stats_.commits_walked;
      auto candidate = read_commit(id);
      if (!candidate) return err(std::move(candidate).error());
      if (*candidate) return std::move(candidate).value();
    }
  }

 private:
  Result<std::optional<Candidate>> read_commit(const git_oid& id) {
    const std::optional<Candidate> none;
    git_commit* raw_commit = nullptr;
    if (git_commit_lookup(&raw_commit, repo_, &id) < 0) return err(git_error_text());
    const CommitPtr commit(raw_commit);
    if (git_commit_parentcount(commit.get()) != 1) return none;  // roots and merges
    git_commit* raw_parent = nullptr;
    if (git_commit_parent(&raw_parent, commit.get(), 0) < 0) return err(git_error_text());
    const CommitPtr parent(raw_parent);

    auto now = probe_.in_tree(*git_commit_tree_id(commit.get()));
    if (!now) return err(std::move(now).error());
    auto before = probe_.in_tree(*git_commit_tree_id(parent.get()));
    if (!before) return err(std::move(before).error());
    if (*now == *before) return none;

    git_tree* raw_tree = nullptr;
    if (git_commit_tree(&raw_tree, commit.get()) < 0) return err(git_error_text());
    const TreePtr tree(raw_tree);
    git_tree* raw_parent_tree = nullptr;
    if (git_commit_tree(&raw_parent_tree, parent.get()) < 0) return err(git_error_text());
    const TreePtr parent_tree(raw_parent_tree);
    git_diff* raw_diff = nullptr;
    if (git_diff_tree_to_tree(&raw_diff, repo_, parent_tree.get(), tree.get(), &options_) < 0) {
      return err(git_error_text());
    }
    const DiffPtr diff(raw_diff);
    ++stats_.diffs;

    Candidate candidate;
    const std::size_t deltas = git_diff_num_deltas(diff.get());
    for (std::size_t i = 0; i < deltas; ++i) {
      const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
      // Only the file itself, not what the pattern or a folder of that name brings in.
      if (delta->new_file.path == nullptr || std::string_view(delta->new_file.path) != path_) {
        continue;
      }
      if (git_oid_is_zero(&delta->new_file.id)) continue;  // the commit deleted the file
      candidate.changes.push_back(FileChange{delta->old_file.id, delta->new_file.id});
    }
    if (candidate.changes.empty()) return none;
    return std::optional<Candidate>(std::move(candidate));
  }

  git_repository* repo_;
  std::string_view path_;
  git_revwalk* walk_;
  const git_diff_options& options_;
  PathProbe probe_;
  SplitStats& stats_;
};

// What reading one batch of candidates gave.
struct ReadBatch {
  std::vector<TouchedUnits> touched;  // per candidate, by name in ascending byte order
  uint64_t parsed = 0;                // versions whose units were extracted
};

// Reads the versions a batch of candidates needs, each version's units once (into
// `units_by_version`), and charges the changed lines to the units.
ReadBatch read_batch(const std::vector<Candidate>& batch,
                     OidMap<std::vector<Entity>>& units_by_version, VersionReader& reader) {
  std::vector<ChangeWork> work;
  std::vector<std::size_t> owner;
  OidMap<bool> first_read;
  for (std::size_t c = 0; c < batch.size(); ++c) {
    for (const FileChange& change : batch[c].changes) {
      const auto known = units_by_version.find(change.new_id);
      if (known != units_by_version.end() && known->second.empty()) continue;
      const bool read_units =
          known == units_by_version.end() && first_read.emplace(change.new_id, true).second;
      work.push_back(ChangeWork{change, read_units, true});
      owner.push_back(c);
    }
  }
  std::vector<ChangeRead> read = reader.read(work);

  ReadBatch out;
  for (std::size_t i = 0; i < work.size(); ++i) {
    if (!work[i].read_units) continue;
    out.parsed += read[i].units ? 1 : 0;
    units_by_version.emplace(work[i].change.new_id,
                             std::move(read[i].units).value_or(std::vector<Entity>()));
  }
  std::vector<std::vector<std::string_view>> names(batch.size());
  for (std::size_t i = 0; i < work.size(); ++i) {
    const std::vector<Entity>& units = units_by_version.at(work[i].change.new_id);
    if (units.empty()) continue;
    for (const LineRange& range : read[i].lines) charge_lines(units, range, names[owner[i]]);
  }
  out.touched.resize(batch.size());
  for (std::size_t c = 0; c < batch.size(); ++c) {
    std::vector<std::string_view>& set = names[c];
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
    out.touched[c].assign(set.begin(), set.end());
  }
  return out;
}

// Candidates taken from the walk in one go, and how the walk stood after them.
struct Gathered {
  std::vector<Candidate> batch;
  std::optional<std::string> failure;  // the walk failed right after the batch
  bool ended = false;                  // the walk ended right after the batch
};

Gathered gather(CandidateWalk& walk, uint64_t wanted) {
  Gathered out;
  while (out.batch.size() < wanted) {
    auto next = walk.next();
    if (!next) {
      out.failure = std::move(next).error();
      break;
    }
    if (!*next) {
      out.ended = true;
      break;
    }
    out.batch.push_back(std::move(**next));
  }
  return out;
}

}  // namespace

Result<ReplayedHistory> replay_file_history(git_repository* repo, std::string_view path,
                                            uint64_t limit, const SplitSettings& settings) {
  SplitStats stats;
  OidMap<std::vector<Entity>> units_by_version;

  TreePtr head_tree;
  {
    git_reference* raw_ref = nullptr;
    if (git_repository_head(&raw_ref, repo) < 0) return err(git_error_text());
    const ReferencePtr head(raw_ref);
    git_object* raw_commit = nullptr;
    if (git_reference_peel(&raw_commit, head.get(), GIT_OBJECT_COMMIT) < 0) {
      return err(git_error_text());
    }
    const ObjectPtr commit(raw_commit);
    git_tree* raw_tree = nullptr;
    if (git_commit_tree(&raw_tree, reinterpret_cast<git_commit*>(commit.get())) < 0) {
      return err(git_error_text());
    }
    head_tree.reset(raw_tree);
  }

  // The HEAD version's units, which also seed the cache: the walk meets that version again.
  std::vector<Entity> head_entities;
  if (is_addressable(path)) {
    const std::string wanted(path);
    git_tree_entry* raw_entry = nullptr;
    if (git_tree_entry_bypath(&raw_entry, head_tree.get(), wanted.c_str()) == 0) {
      const TreeEntryPtr entry(raw_entry);
      const git_oid& id = *git_tree_entry_id(entry.get());
      auto units = read_version_units(repo, id, path);
      if (units) {
        ++stats.versions_parsed;
        head_entities = std::move(*units);
      }
      units_by_version.emplace(id, head_entities);
    }
  }
  head_tree.reset();
  ReplayedHistory history;
  history.head = head_units_of(head_entities);

  git_revwalk* raw_walk = nullptr;
  if (git_revwalk_new(&raw_walk, repo) < 0) return err(git_error_text());
  const RevwalkPtr walk(raw_walk);
  if (git_revwalk_push_head(walk.get()) < 0) return err(git_error_text());
  if (git_revwalk_sorting(walk.get(), GIT_SORT_TIME) < 0) return err(git_error_text());

  // Zero context lines, so that a hunk covers only changed lines. The pathspec keeps the diff
  // small; it is also a pattern (src/[xy].c takes in src/x.c), so deltas are matched exactly.
  std::string pathspec(path);
  char* pathspec_strings[] = {pathspec.data()};
  git_diff_options options;
  git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
  options.pathspec = {pathspec_strings, 1};
  options.context_lines = 0;

  // The walk and the reading of versions take turns, or overlap when the reader has handles of
  // its own: while one batch is read, the walk gathers the next. A candidate is recorded at
  // most once, so the walk never gathers more than the limit still needs. A failure of the
  // walk stands where it happened: it counts only when the commits before it leave the limit
  // unreached, as if the commits had been taken one by one.
  CandidateWalk walk_candidates(repo, path, walk.get(), options, stats);
  VersionReader reader(repo, path, options, settings.threads);
  const auto start_reading = [&](const Gathered& gathered) {
    const auto read = [&units_by_version, &reader, &gathered] {
      return read_batch(gathered.batch, units_by_version, reader);
    };
    if (reader.runs_apart()) {
      try {
        return std::async(std::launch::async, read);
      } catch (const std::system_error&) {
        // No thread to be had: read on this one.
      }
    }
    return std::async(std::launch::deferred, read);
  };
  const auto room = [&] { return limit - std::min<uint64_t>(limit, history.commits.size()); };

  Gathered current;
  Gathered ahead;
  std::future<ReadBatch> reading;
  bool walk_goes_on = true;
  while (true) {
    if (!reading.valid()) {
      const uint64_t wanted = std::min<uint64_t>(room(), kBatch);
      if (wanted == 0 || !walk_goes_on) break;
      current = gather(walk_candidates, wanted);
      walk_goes_on = !current.failure && !current.ended;
      reading = start_reading(current);
    }
    bool has_ahead = false;
    if (reader.runs_apart() && walk_goes_on && room() > current.batch.size()) {
      ahead = gather(walk_candidates, std::min<uint64_t>(room() - current.batch.size(), kBatch));
      walk_goes_on = !ahead.failure && !ahead.ended;
      has_ahead = true;
    }
    ReadBatch read = reading.get();
    stats.versions_parsed += read.parsed;
    for (TouchedUnits& touched : read.touched) {
      if (!touched.empty()) history.commits.push_back(std::move(touched));
    }
    if (current.failure) {
      if (room() > 0) return err(std::move(*current.failure));
      break;
    }
    if (room() == 0) break;
    if (has_ahead) {
      current = std::move(ahead);
      reading = start_reading(current);
    }
  }

  if (settings.stats) *settings.stats = stats;
  return history;
}

Result<report::StructureReport> split_file(git_repository* repo, std::string_view path,
                                           uint64_t limit, const SplitSettings& settings) {
  auto history = replay_file_history(repo, path, limit, settings);
  if (!history) return err(std::move(history).error());
  return group_units(path, history->commits, history->head);
}

}  // namespace quarn::analyzer
