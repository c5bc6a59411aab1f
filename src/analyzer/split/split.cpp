#include "analyzer/split/split.h"

#include <algorithm>
#include <future>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "analyzer/collect/folder_prefixes.h"
#include "analyzer/entities.h"
#include "analyzer/git_ptr.h"
#include "analyzer/language.h"
#include "analyzer/split/commit_scan.h"
#include "analyzer/split/tree_entries.h"
#include "analyzer/split/versions.h"
#include "analyzer/split/walk.h"
#include "analyzer/tree_walk.h"

namespace quarn::analyzer {
namespace {

// Commits read ahead of the grouping: their versions are read in parallel, and at most this
// many are read in vain when the limit is reached.
constexpr std::size_t kBatch = 512;

// Adds the names of the units holding lines first..last. The units cover every line of their
// version once, in order; a line past the end belongs to the last unit.
void charge_lines(const std::vector<Entity>& units, const LineRange& lines,
                  std::vector<std::string_view>& touched) {
  auto unit = std::lower_bound(units.begin(), units.end(), lines.first,
                               [](const Entity& e, uint64_t line) { return e.last < line; });
  for (; unit != units.end() && unit->first <= lines.last; ++unit) touched.emplace_back(unit->name);
  if (lines.last > units.back().last) touched.emplace_back(units.back().name);
}

// What reading one batch of candidates gave.
struct ReadBatch {
  std::vector<TouchedUnits> touched;  // per candidate, by name in ascending byte order
  uint64_t parsed = 0;                // versions whose units were extracted
};

// Reads the versions a batch of candidates needs, each version's units once (into
// `units_by_version`), and charges the changed lines to the units.
ReadBatch read_batch(std::span<const Candidate> batch,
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

// Scanning the history reads commits and trees; few are read twice.
constexpr std::size_t kScanCacheBytes = std::size_t{16} << 20;

// The change of the file from `before` to `after` as the library's diff limited to the path
// shows it; none when the diff has no delta of the file with a new side that could be a
// version of it (the file deleted, or a folder or submodule in its place).
std::optional<FileChange> change_between(const PathEntry& before, const PathEntry& after) {
  if (before == after || !after.present || is_tree_mode(after.mode)) return std::nullopt;
  constexpr uint32_t kSubmodule = 0160000;
  constexpr uint32_t kPermissions = 0777;
  if (after.mode == kSubmodule) return std::nullopt;
  FileChange change{};
  change.new_id = after.id;
  // A change of the entry's kind is a deletion and an addition.
  if (before.present && (before.mode & ~kPermissions) == (after.mode & ~kPermissions)) {
    change.old_id = before.id;
  }
  return change;
}

// The commits with one parent that changed the file, found with the engine's own reading of
// commits and trees, in no particular order; none when something could not be read that way.
std::optional<std::vector<Candidate>> scan_candidates(git_repository* repo, const git_oid& head,
                                                      std::string_view path, unsigned threads,
                                                      SplitStats& stats) {
  const std::shared_ptr<ObjectStore> store = ObjectStore::open(repo, kScanCacheBytes);
  ObjectReader reader(store, repo);
  std::vector<ScannedCommit> commits;
  if (!scan_commits(store, repo, head, threads, commits)) return std::nullopt;
  stats.commits_walked = commits.size();

  // The trees compared: those of the commits with one parent and of their parents.
  std::vector<uint32_t> tree_of(commits.size(), ScannedCommit::kNoParent);
  std::vector<git_oid> trees;
  const auto need = [&](uint32_t c) {
    if (tree_of[c] != ScannedCommit::kNoParent) return;
    tree_of[c] = static_cast<uint32_t>(trees.size());
    trees.push_back(commits[c].tree);
  };
  for (uint32_t c = 0; c < commits.size(); ++c) {
    if (commits[c].parents != 1) continue;
    need(c);
    need(commits[c].first_parent);
  }
  std::vector<PathEntry> entries;
  if (!entries_at_path(*store, reader, trees, path, threads, entries)) return std::nullopt;

  // The scan's order depends on its threads' timing; newest first keeps consecutive versions
  // of the file together, which is what the reading of versions is quickest at.
  std::vector<uint32_t> changed;
  for (uint32_t c = 0; c < commits.size(); ++c) {
    if (commits[c].parents != 1) continue;
    if (entries[tree_of[commits[c].first_parent]] == entries[tree_of[c]]) continue;
    changed.push_back(c);
  }
  std::sort(changed.begin(), changed.end(), [&](uint32_t a, uint32_t b) {
    if (commits[a].time != commits[b].time) return commits[a].time > commits[b].time;
    return git_oid_cmp(&commits[a].id, &commits[b].id) < 0;
  });
  std::vector<Candidate> out;
  for (const uint32_t c : changed) {
    const auto change =
        change_between(entries[tree_of[commits[c].first_parent]], entries[tree_of[c]]);
    if (change) out.push_back(Candidate{{*change}, commits[c].id});
  }
  stats.diffs = out.size();
  return out;
}

// Puts the candidates in the order of the library's walk: newest commit time first. False
// when the walk fails or does not yield them all.
bool order_as_walked(git_repository* repo, std::vector<Candidate>& candidates) {
  OidMap<uint64_t> rank;
  for (const Candidate& c : candidates) rank.emplace(c.commit, 0);
  git_revwalk* raw = nullptr;
  if (git_revwalk_new(&raw, repo) < 0) return false;
  const RevwalkPtr walk(raw);
  if (git_revwalk_push_head(walk.get()) < 0 || git_revwalk_sorting(walk.get(), GIT_SORT_TIME) < 0) {
    return false;
  }
  git_oid id;
  uint64_t position = 0;
  std::size_t placed = 0;
  int rc = 0;
  while ((rc = git_revwalk_next(&id, walk.get())) == 0) {
    ++position;
    if (const auto it = rank.find(id); it != rank.end() && it->second == 0) {
      it->second = position;
      ++placed;
    }
  }
  git_error_clear();
  if (rc != GIT_ITEROVER || placed != rank.size()) return false;
  std::sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
    return rank.at(a.commit) < rank.at(b.commit);
  });
  return true;
}

Result<ReplayedHistory> replay_through_library(git_repository* repo, std::string_view path,
                                               uint64_t limit, const SplitSettings& settings,
                                               const git_diff_options& options,
                                               ReplayedHistory history,
                                               OidMap<std::vector<Entity>> units_by_version,
                                               SplitStats stats);

Result<ReplayedHistory> replay(git_repository* repo, std::string_view path, uint64_t limit,
                               const SplitSettings& settings, bool ordered) {
  // Every read, the library's included, goes through the engine's reader, which notes what no
  // object folder holds and what one holds damaged.
  constexpr std::size_t kReadingCacheBytes = std::size_t{4} << 20;
  ObjectReader* reader = nullptr;
  const RepositoryPtr reading =
      open_with_reader(git_repository_path(repo), ObjectStore::open(repo, kReadingCacheBytes),
                       &reader, settings.unreadable);
  git_error_clear();
  if (reading) {
    repo = reading.get();
  } else {
    reader = nullptr;
  }
  SplitStats stats;
  OidMap<std::vector<Entity>> units_by_version;

  auto head = head_tree(repo);
  if (!head) return err(std::move(head).error());
  TreePtr tree = std::move(head->tree);
  const git_oid head_id = head->commit;

  // The HEAD version's units, which also seed the cache: the walk meets that version again.
  std::vector<Entity> head_entities;
  if (is_addressable(path)) {
    TreeEntryPtr entry;
    if (tree_entry_at(entry, tree.get(), path) == 0) {
      const git_oid& id = *git_tree_entry_id(entry.get());
      auto units = read_version_units(repo, reader, id, path, settings.unreadable);
      if (units) {
        ++stats.versions_parsed;
        head_entities = std::move(*units);
      }
      units_by_version.emplace(id, head_entities);
    }
  }
  tree.reset();
  ReplayedHistory history;
  history.head = head_units_of(head_entities);

  // Zero context lines, so that a hunk covers only changed lines. The pathspec keeps the diff
  // small; it is also a pattern (src/[xy].c takes in src/x.c), so deltas are matched exactly.
  std::string pathspec(path);
  char* pathspec_strings[] = {pathspec.data()};
  git_diff_options options;
  git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
  options.pathspec = {pathspec_strings, 1};
  options.context_lines = 0;

  if (limit == 0) {
    if (settings.stats) *settings.stats = stats;
    return history;
  }
  std::optional<std::vector<Candidate>> scanned;
  if (!settings.library_only) {
    scanned = scan_candidates(repo, head_id, path, threads_beside_walk(settings.threads), stats);
  }
  if (scanned) {
    if (ordered || scanned->size() > limit) {
      if (!order_as_walked(repo, *scanned)) scanned.reset();
    }
    // No version of a file in a language without unit patterns has units to charge.
    if (scanned && language_for_path(path) == Language::other) scanned->clear();
    if (scanned) {
      VersionReader reader(repo, path, options, settings.threads, settings.unreadable);
      stats.patch_path_depth = reader.patches_under_path() ? folder_depth(path) : 0;
      const std::span<const Candidate> all(*scanned);
      for (std::size_t at = 0; at < all.size() && history.commits.size() < limit;) {
        const std::size_t wanted = std::min<uint64_t>(
            all.size() - at, std::min<uint64_t>(limit - history.commits.size(), kBatch));
        ReadBatch read = read_batch(all.subspan(at, wanted), units_by_version, reader);
        at += wanted;
        stats.versions_parsed += read.parsed;
        for (TouchedUnits& touched : read.touched) {
          if (!touched.empty() && history.commits.size() < limit) {
            history.commits.push_back(std::move(touched));
          }
        }
      }
      if (settings.stats) *settings.stats = stats;
      return history;
    }
  }
  stats.commits_walked = 0;
  stats.diffs = 0;
  stats.library_walk = true;
  return replay_through_library(repo, path, limit, settings, options, std::move(history),
                                std::move(units_by_version), stats);
}

}  // namespace

Result<ReplayedHistory> replay_file_history(git_repository* repo, std::string_view path,
                                            uint64_t limit, const SplitSettings& settings) {
  return replay(repo, path, limit, settings, true);
}

namespace {

Result<ReplayedHistory> replay_through_library(git_repository* repo, std::string_view path,
                                               uint64_t limit, const SplitSettings& settings,
                                               const git_diff_options& options,
                                               ReplayedHistory history,
                                               OidMap<std::vector<Entity>> units_by_version,
                                               SplitStats stats) {
  git_revwalk* raw_walk = nullptr;
  if (git_revwalk_new(&raw_walk, repo) < 0) return err(git_error_text());
  const RevwalkPtr walk(raw_walk);
  if (git_revwalk_push_head(walk.get()) < 0) return err(git_error_text());
  if (git_revwalk_sorting(walk.get(), GIT_SORT_TIME) < 0) return err(git_error_text());

  // The walk and the reading of versions take turns, or overlap when the reader has handles of
  // its own: while one batch is read, the walk gathers the next. A candidate is recorded at
  // most once, so the walk never gathers more than the limit still needs. A failure of the
  // walk stands where it happened: it counts only when the commits before it leave the limit
  // unreached, as if the commits had been taken one by one.
  CandidateWalk walk_candidates(repo, path, walk.get(), options, stats);
  VersionReader reader(repo, path, options, settings.threads, settings.unreadable);
  stats.patch_path_depth = reader.patches_under_path() ? folder_depth(path) : 0;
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

}  // namespace

Result<report::StructureReport> split_file(git_repository* repo, std::string_view path,
                                           uint64_t limit, const SplitSettings& settings) {
  // Every recorded commit counts alike in the grouping, so their order matters only when the
  // limit leaves some out.
  auto history = replay(repo, path, limit, settings, false);
  if (!history) return err(std::move(history).error());
  return group_units(path, history->commits, history->head);
}

}  // namespace quarn::analyzer
