#include "analyzer/split/split.h"

#include <algorithm>
#include <future>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "analyzer/entities.h"
#include "analyzer/git_ptr.h"
#include "analyzer/split/versions.h"
#include "analyzer/split/walk.h"

namespace quarn::analyzer {
namespace {

using ObjectPtr = GitPtr<git_object, git_object_free>;
using TreeEntryPtr = GitPtr<git_tree_entry, git_tree_entry_free>;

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
