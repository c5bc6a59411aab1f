#include "analyzer/driver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "analyzer/build.h"
#include "analyzer/collect/collect.h"
#include "analyzer/collect/objects.h"
#include "analyzer/empty_window.h"
#include "analyzer/git_ptr.h"
#include "analyzer/ignore_rules.h"
#include "analyzer/repository_state.h"
#include "analyzer/snapshot.h"
#include "analyzer/split/split.h"
#include "common/cores.h"
#include "common/utf8.h"

namespace quarn::analyzer {
namespace {

using report::AnalysisProgress;

// The library refuses a repository that belongs to another user unless git's safe.directory
// setting names it, and says so only in words about that setting (or, when nothing sets it, that
// the setting was not found).
constexpr const char* kOwnedByAnotherUser =
    " (the repository belongs to another user: add its folder to git's safe.directory setting "
    "to analyse it)";

// Whether the repository folder `git_dir` (as discovered), or the work tree holding it, belongs
// to a user other than this one (or, for root, the one who ran sudo), as the library judges it.
bool owned_by_another_user(const std::string& git_dir) {
  std::vector<std::string> folders{git_dir};
  std::string dir = git_dir;
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  if (dir.ends_with("/.git")) folders.push_back(dir.substr(0, dir.size() - 4));
  uid_t sudo_uid = 0;
  bool sudo = false;
  if (const char* name = std::getenv("SUDO_UID"); name && geteuid() == 0) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(name, &end, 10);
    sudo = end != name && *end == '\0';
    sudo_uid = static_cast<uid_t>(value);
  }
  for (const std::string& folder : folders) {
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0) continue;
    if (st.st_uid != geteuid() && !(sudo && st.st_uid == sudo_uid)) return true;
  }
  return false;
}

// Discovers the repository upwards from `path` (crossing file-system boundaries) and opens it.
Result<RepositoryPtr> open_repository(std::string_view path) {
  const std::string start(path);
  // The library would read the text only up to the NUL and so look at another folder.
  if (start.find('\0') != std::string::npos) {
    return err("No Git repository at '" + start + "': the path holds a NUL byte");
  }
  GitBuffer found;
  if (git_repository_discover(&found.value, start.c_str(), 1, nullptr) < 0) {
    return err("No Git repository at '" + start + "': " + git_error_text());
  }
  const std::string git_dir = found.value.ptr;
  // A repository all the same, in a form the library cannot read: say which. Asked before the
  // library's open, which refuses such a repository with words of its own (and leaks memory
  // doing so).
  if (const auto extension = unreadable_extension(git_dir)) {
    return err("The repository at '" + start +
               "' uses a format the analysis cannot read: " + *extension + ".");
  }
  // Opened from the path as discovered, not from the repository folder found: a work tree whose
  // ".git" is a file naming a folder elsewhere (`git clone --separate-git-dir`) is the work tree
  // only when the library opens it through that file.
  git_repository* raw = nullptr;
  const int rc =
      git_repository_open_ext(&raw, start.c_str(), GIT_REPOSITORY_OPEN_CROSS_FS, nullptr);
  if (rc < 0) {
    const git_error* e = git_error_last();
    const bool config_refused = e && e->klass == GIT_ERROR_CONFIG;
    std::string message = "No Git repository at '" + start + "': " + git_error_text();
    if ((rc == GIT_EOWNER || config_refused) && owned_by_another_user(git_dir)) {
      message += kOwnedByAnotherUser;
    }
    return err(std::move(message));
  }
  return RepositoryPtr(raw);
}

// HEAD must name a commit. The sentence for an empty repository stands first; a branch reference
// that is there but cannot be read is a different trouble from a branch without commits, and is
// named after it.
Status check_head(git_repository* repo) {
  git_reference* raw = nullptr;
  const int rc = git_repository_head(&raw, repo);
  const ReferencePtr head(raw);
  if (rc == 0) return {};
  std::string message = "This repository has no commits yet.";
  if (rc != GIT_EUNBORNBRANCH) {
    const std::string library_message = git_error_text();
    git_reference* raw_symbolic = nullptr;
    std::string branch = "HEAD";
    if (git_reference_lookup(&raw_symbolic, repo, "HEAD") == 0) {
      const ReferencePtr symbolic(raw_symbolic);
      if (git_reference_type(symbolic.get()) == GIT_REFERENCE_SYMBOLIC) {
        branch = git_reference_symbolic_target(symbolic.get());
      }
    }
    message += " The branch reference " + branch + " is there but unreadable: " + library_message;
  }
  git_error_clear();
  return err(std::move(message));
}

// The repository at `path`, refused when the analysis cannot serve it.
Result<RepositoryPtr> open_analysable(std::string_view path) {
  auto opened = open_repository(path);
  if (!opened) return err(std::move(opened).error());
  RepositoryPtr repo = std::move(opened).value();
  // The folder's path becomes the report's repoPath, which is stored and shown as UTF-8 text: a
  // name that is not UTF-8 could be neither stored faithfully nor found again.
  if (const char* folder = git_repository_workdir(repo.get()); folder && !is_valid_utf8(folder)) {
    return err("Repository folders whose path is not valid UTF-8 are not supported: '" +
               utf8_lossy(repo_path_of(folder, path)) + "'");
  }
  if (git_repository_is_bare(repo.get())) return err("Bare repositories are not supported.");
  if (Status head = check_head(repo.get()); !head) return err(std::move(head).error());
  return repo;
}

double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

uint64_t elapsed_ms(std::chrono::steady_clock::duration d) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

// A small history gives each of the walk's workers too little to do: beyond a few, waking them
// and their contention on the shared object cache cost more time than they save. One thread
// per so many packed objects, at least two, at most what the caller allows. Where a
// commit-graph file leads the walk, the workers also read the commits, which the walk otherwise
// reads alone: twice as many threads pay off (express after `git gc`, without conflicts: 8
// threads a third faster than 4; a fresh clone, walked without the file, was no faster on 8).
unsigned walk_threads(unsigned allowed, const ObjectStore& store, bool graph_leads) {
  const uint64_t objects_per_thread = graph_leads ? 4096 : 8192;
  constexpr unsigned kFewest = 2;
  if (allowed == 0) allowed = usable_cores();
  const uint64_t fit = std::max<uint64_t>(kFewest, store.packed_objects() / objects_per_thread);
  return static_cast<unsigned>(std::min<uint64_t>(allowed, fit));
}

}  // namespace

std::string repo_path_of(const char* work_dir, std::string_view fallback) {
  std::string out = work_dir ? std::string(work_dir) : std::string(fallback);
  while (!out.empty() && (out.back() == '/' || out.back() == '\\')) out.pop_back();
  return out;
}

Result<report::Report> run_analysis(std::string_view path, const report::AnalysisOptions& options,
                                    ProgressEmitter& emitter, const AnalysisSettings& settings) {
  GitLibrary library;
  const Clock& clock = *settings.clock;
  const auto start = clock.monotonic_now();

  auto opened = open_analysable(path);
  if (!opened) return err(std::move(opened).error());
  RepositoryPtr repo = std::move(opened).value();
  const char* work_dir = git_repository_workdir(repo.get());
  const IgnoreRules rules =
      load_ignore_rules(work_dir ? std::optional<std::filesystem::path>(work_dir) : std::nullopt);

  if (std::optional<std::string> left_out = left_out_rules_text(rules)) {
    emitter.emit_warning(report::AnalysisWarning{std::move(*left_out)});
  }
  emitter.emit_progress(AnalysisProgress{"commits", 0, 0});
  // One reader's store of packs and cached objects serves the walk and the measurement at HEAD.
  std::shared_ptr<ObjectStore> store = ObjectStore::open(repo.get(), kWalkCacheBytes);
  CollectSettings collect_settings;
  collect_settings.store = store;
  collect_settings.clock = &clock;
  collect_settings.threads =
      walk_threads(settings.threads, *store, graph_leads_walk(*store, options));
  std::chrono::nanoseconds merge_time{0};
  collect_settings.merge_time = &merge_time;
  // An object the analysis needs and no object folder holds (a partial clone's, or one whose
  // remote is gone) is an error: a merge left unchecked or a file left unmeasured would give
  // other numbers than the history has.
  UnreadableObjects unreadable;
  collect_settings.unreadable = &unreadable;
  const auto walk_start = std::chrono::steady_clock::now();
  // HEAD's tree is known before the walk: its files are measured meanwhile, on a thread of
  // their own; only the choice of the files the History holds waits for the walk.
  std::optional<EarlySnapshot> early;
  if (const char* git_dir = git_repository_path(repo.get())) early.emplace(git_dir, store, rules);
  auto history = collect_history(repo.get(), options, rules, emitter, collect_settings);
  if (!history || unreadable.any()) {
    const std::optional<std::string> failure =
        history ? std::nullopt : std::optional<std::string>(history.error());
    return err("Could not read history: " + history_error(repo.get(), unreadable, failure));
  }
  if (history->commits.empty()) return err(empty_window_text(repo.get(), options));
  emitter.emit_progress(AnalysisProgress{"files", 0, static_cast<uint32_t>(history->paths.size())});
  // HEAD's blobs are read once each: the cache keeps only what their delta bases need.
  store->bases().set_limit(std::min(kSnapshotCacheBytes, kWalkCacheBytes));
#ifdef __GLIBC__
  // The walk's workers and most of its cache are gone; hand their memory back before HEAD is
  // read.
  malloc_trim(0);
#endif
  const auto snapshot_start = std::chrono::steady_clock::now();
  auto measures =
      early ? early->finish(repo.get(), *history, settings.threads, &unreadable)
            : measure_snapshot(repo.get(), *history, rules, settings.threads, store, &unreadable);
  if (!measures || unreadable.any()) {
    const std::optional<std::string> failure =
        measures ? std::nullopt : std::optional<std::string>(measures.error());
    return err("Could not read HEAD: " + history_error(repo.get(), unreadable, failure));
  }

  const auto snapshot_end = std::chrono::steady_clock::now();
  emitter.emit_progress(AnalysisProgress{"scoring", 0, 0});
  const std::string repo_path = repo_path_of(work_dir, path);
  const uint64_t duration_ms = elapsed_ms(clock.monotonic_now() - start);

  report::Report report = build_report(*history, *measures, options, repo_path, duration_ms, clock);
  report.ignore_rules = static_cast<uint32_t>(rules.size());
  if (settings.times) {
    const auto end = std::chrono::steady_clock::now();
    settings.times->walk = seconds(snapshot_start - walk_start);
    settings.times->merges = seconds(merge_time);
    settings.times->snapshot = seconds(snapshot_end - snapshot_start);
    settings.times->build = seconds(end - snapshot_end);
    settings.times->total = seconds(end - walk_start);
  }
  return report;
}

Result<RepoJobResult> analyze_repo_job(std::string path, report::AnalysisOptions options,
                                       ProgressEmitter& emitter, bool code_only,
                                       const ScanSaver& save_scan,
                                       const AnalysisSettings& settings) {
  auto report = run_analysis(path, options, emitter, settings);
  if (!report) return err(std::move(report).error());
  RepoJobResult result{std::move(report).value(), std::nullopt};
  auto saved = save_scan(result.report, code_only);
  if (saved) {
    result.scan = std::move(saved).value();
  } else {
    std::fprintf(stderr, "could not save scan to history: %s\n", saved.error().c_str());
  }
  return result;
}

Result<report::StructureReport> analyze_structure_job(std::string repo_path, std::string file) {
  GitLibrary library;
  auto opened = open_repository(repo_path);
  if (!opened) return err(std::move(opened).error());
  // A repository without commits is told as the analysis tells it, not as the library's missing
  // reference.
  if (Status head = check_head(opened->get()); !head) return err(std::move(head).error());
  UnreadableObjects unreadable;
  SplitSettings settings;
  settings.unreadable = &unreadable;
  auto split = split_file(opened->get(), file, kSplitHistoryLimit, settings);
  if (!split || unreadable.any()) {
    const std::optional<std::string> failure =
        split ? std::nullopt : std::optional<std::string>(split.error());
    return err("Could not read the history of '" + file +
               "': " + history_error(opened->get(), unreadable, failure));
  }
  return std::move(split).value();
}

}  // namespace quarn::analyzer
