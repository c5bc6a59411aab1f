#include "analyzer/collect/collect.h"

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "analyzer/collect/changes.h"
#include "analyzer/collect/merge_base.h"
#include "analyzer/git_ptr.h"
#include "analyzer/path_rules.h"
#include "common/unicode.h"
#include "common/utf8.h"

namespace quarn::analyzer {
namespace {

constexpr uint32_t kProgressEvery = 250;
constexpr size_t kLibraryWindowBytes = size_t{16} << 20;
constexpr size_t kLibraryMappedBytes = size_t{64} << 20;

// Words a first line must hold, as a whole word, for a commit to count as a bug fix.
constexpr std::array<std::string_view, 22> kBugfixWords{
    "fix",     "bug",     "bugs",     "fixes",     "fixed",      "patch",     "issue",  "crash",
    "fixing",  "bugfix",  "hotfix",   "broken",    "defect",     "repair",    "fehler", "behebt",
    "crashes", "behoben", "bugfixes", "korrektur", "regression", "workaround"};

bool is_bugfix_word(std::string_view word) {
  return std::find(kBugfixWords.begin(), kBugfixWords.end(), word) != kBugfixWords.end();
}

// The start of the window: `now` minus `days` whole days, held inside the int64 range.
int64_t window_start(int64_t now, int64_t days) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t seconds = 0;
  if (__builtin_mul_overflow(days, int64_t{86400}, &seconds)) return days > 0 ? kMin : kMax;
  int64_t since = 0;
  if (__builtin_sub_overflow(now, seconds, &since)) return seconds > 0 ? kMin : kMax;
  return since;
}

std::string head_branch_name(git_reference* head) {
  const char* name = git_reference_shorthand(head);
  if (name && is_valid_utf8(name)) return name;
  return "HEAD";
}

// Author keys repeat across thousands of commits: compute each distinct signature once.
class AuthorKeys {
 public:
  const std::string& key(const git_signature* sig) {
    std::string raw = sig && sig->email ? sig->email : "";
    raw.push_back('\0');
    if (sig && sig->name) raw += sig->name;
    auto it = keys_.find(raw);
    if (it == keys_.end()) {
      std::string_view email = sig && sig->email ? sig->email : "";
      std::string_view name = sig && sig->name ? sig->name : "";
      it = keys_.emplace(std::move(raw), author_key(email, name)).first;
    }
    return it->second;
  }

 private:
  std::unordered_map<std::string, std::string> keys_;
};

// Which paths the walk keeps; each distinct path is judged once.
class PathTable {
 public:
  PathTable(History& history, const IgnoreRules& rules) : history_(history), rules_(rules) {}

  // The path's index, or nothing when the path is excluded.
  std::optional<PathIndex> admit(const std::string& path) {
    auto known = history_.path_index.find(path);
    if (known != history_.path_index.end()) return known->second;
    if (excluded_.count(path)) return std::nullopt;
    if (is_excluded_path(path, rules_)) {
      excluded_.insert(path);
      return std::nullopt;
    }
    return intern_path(history_.paths, history_.path_index, path);
  }

 private:
  History& history_;
  const IgnoreRules& rules_;
  std::unordered_set<std::string> excluded_;
};

// The merge base of every two-parent merge, from the graph the walk holds (commits it did not
// record are read on demand).
void find_merge_bases(git_repository* repo, std::vector<WalkedCommit>& walked, unsigned threads) {
  CommitGraph graph([repo](const git_oid& id, int64_t& time, std::vector<git_oid>& parents) {
    git_commit* raw = nullptr;
    if (git_commit_lookup(&raw, repo, &id) < 0) return false;
    CommitPtr commit(raw);
    time = git_commit_time(commit.get());
    const unsigned n = git_commit_parentcount(commit.get());
    for (unsigned p = 0; p < n; ++p) parents.push_back(*git_commit_parent_id(commit.get(), p));
    return true;
  });
  for (const WalkedCommit& c : walked) {
    if (!c.failed) graph.add(c.id, c.time, c.parents);
  }
  std::vector<std::pair<git_oid, git_oid>> pairs;
  for (const WalkedCommit& c : walked) {
    if (!c.failed && c.parent_count == 2) pairs.emplace_back(c.parents[0], c.parents[1]);
  }
  const std::vector<std::optional<git_oid>> bases = graph.merge_bases(pairs, threads);
  size_t next = 0;
  for (WalkedCommit& c : walked) {
    if (c.failed || c.parent_count != 2) continue;
    if (const auto& base = bases[next++]) {
      c.has_base = true;
      c.base = *base;
    }
  }
  git_error_clear();
}

}  // namespace

int64_t unix_now() {
  int64_t now = system_clock().now_unix_seconds();
  return now < 0 ? 0 : now;
}

bool is_excluded_path(std::string_view path, const IgnoreRules& rules) {
  return is_generated_path(path) || is_ignored(rules, path);
}

bool is_bugfix_message(std::string_view message) {
  if (message.empty()) return false;
  std::string_view line = message.substr(0, message.find('\n'));
  if (line.size() < message.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!is_valid_utf8(line)) return false;
  const std::string lower = to_lower(line);
  std::string_view text = lower;
  size_t pos = 0;
  size_t word_start = std::string_view::npos;
  while (pos < text.size()) {
    const size_t at = pos;
    const unsigned char b = static_cast<unsigned char>(text[pos]);
    bool in_word;
    if (b < 0x80) {
      in_word = (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z');
      ++pos;
    } else {
      in_word = is_alphanumeric(decode_utf8(text, pos));
    }
    if (in_word) {
      if (word_start == std::string_view::npos) word_start = at;
    } else if (word_start != std::string_view::npos) {
      if (is_bugfix_word(text.substr(word_start, at - word_start))) return true;
      word_start = std::string_view::npos;
    }
  }
  return word_start != std::string_view::npos && is_bugfix_word(text.substr(word_start));
}

std::string author_key(std::string_view email, std::string_view name) {
  if (is_valid_utf8(email)) {
    std::string key = to_lower(trim_white_space(email));
    if (!key.empty()) return key;
  }
  if (is_valid_utf8(name)) {
    std::string_view trimmed = trim_white_space(name);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return "unknown";
}

Result<History> collect_history(git_repository* repo, const report::AnalysisOptions& options,
                                const IgnoreRules& rules, ProgressEmitter& emitter,
                                const CollectSettings& settings) {
  // The engine keeps its own bounded caches of what it reads. The library's object cache (a
  // process-wide setting) only held trees the walk never asks the library for twice, and grew
  // far beyond its nominal limit: it is switched off.
  git_libgit2_opts(GIT_OPT_ENABLE_CACHING, 0);
  // Objects are taken as stored, as git itself reads them: the engine's own reader does not
  // hash every object again, and the library no longer does either.
  git_libgit2_opts(GIT_OPT_ENABLE_STRICT_HASH_VERIFICATION, 0);
  // Where the library still reads packs (the measurement at HEAD reads blobs through it), it
  // maps them in windows; keeping fewer of them mapped keeps its pages out of this process.
  git_libgit2_opts(GIT_OPT_SET_MWINDOW_SIZE, kLibraryWindowBytes);
  git_libgit2_opts(GIT_OPT_SET_MWINDOW_MAPPED_LIMIT, kLibraryMappedBytes);
  History history;
  {
    git_reference* raw = nullptr;
    if (git_repository_head(&raw, repo) < 0) return err(git_error_text());
    ReferencePtr head(raw);
    history.head_branch = head_branch_name(head.get());
  }

  // Commit metadata comes from one sequential walk; the diffs and merges of those commits then
  // run on workers, and their results are folded back in walk order below.
  const std::shared_ptr<ObjectStore> store = ObjectStore::open(repo, kBaseCacheBytes);
  std::vector<WalkedCommit> walked;
  {
    // The walk reads every commit: through the engine's own object reader, and on a handle
    // of its own, so that the library's caches of them go away again with the walk.
    RepositoryPtr walk_repo = open_with_reader(git_repository_path(repo), store, nullptr);
    git_error_clear();
    git_repository* walk_from = walk_repo ? walk_repo.get() : repo;
    git_revwalk* raw = nullptr;
    if (git_revwalk_new(&raw, walk_from) < 0) return err(git_error_text());
    RevwalkPtr walk(raw);
    if (git_revwalk_push_head(walk.get()) < 0) return err(git_error_text());
    if (git_revwalk_sorting(walk.get(), GIT_SORT_TIME) < 0) return err(git_error_text());

    int64_t since = std::numeric_limits<int64_t>::min();
    if (options.since_days) {
      int64_t now = settings.clock->now_unix_seconds();
      since = window_start(now < 0 ? 0 : now, *options.since_days);
    }
    const uint64_t budget = options.max_commits.value_or(std::numeric_limits<uint64_t>::max());
    AuthorKeys authors;
    while (walked.size() < budget) {
      git_oid id;
      int rc = git_revwalk_next(&id, walk.get());
      if (rc == GIT_ITEROVER) break;
      if (rc < 0) {
        walked.push_back(WalkedCommit::failure(git_error_text()));
        break;
      }
      git_commit* raw_commit = nullptr;
      if (git_commit_lookup(&raw_commit, walk_from, &id) < 0) {
        walked.push_back(WalkedCommit::failure(git_error_text()));
        break;
      }
      CommitPtr commit(raw_commit);
      const int64_t time = git_commit_time(commit.get());
      if (time < since) continue;
      WalkedCommit item;
      item.id = id;
      item.time = time;
      item.author = authors.key(git_commit_author(commit.get()));
      const char* message = git_commit_message(commit.get());
      item.is_bugfix = message && is_valid_utf8(message) && is_bugfix_message(message);
      item.parent_count = git_commit_parentcount(commit.get());
      item.parents.reserve(item.parent_count);
      for (unsigned p = 0; p < item.parent_count; ++p) {
        item.parents.push_back(*git_commit_parent_id(commit.get(), p));
      }
      walked.push_back(std::move(item));
    }
    if (options.detect_conflicts) find_merge_bases(walk_from, walked, settings.threads);
  }

  ChangeSettings change_settings;
  change_settings.detect_conflicts = options.detect_conflicts;
  change_settings.threads = settings.threads;
  ChangeStream changes(repo, store, walked, change_settings);

  PathTable table(history, rules);
  uint32_t counted = 0;
  int64_t first = std::numeric_limits<int64_t>::max();
  int64_t last = std::numeric_limits<int64_t>::min();
  history.commits.reserve(walked.size());
  for (size_t i = 0; i < walked.size(); ++i) {
    const WalkedCommit& item = walked[i];
    if (item.failed) return err(item.error);
    ++counted;
    if (counted % kProgressEvery == 0) emitter.emit_progress({"commits", counted, 0});
    first = std::min(first, item.time);
    last = std::max(last, item.time);

    CommitChanges change = changes.take(i);
    if (change.failed) return err(std::move(change.error));
    CommitRecord record;
    record.author = item.author;
    record.time = item.time;
    record.is_bugfix = item.is_bugfix;
    if (item.parent_count > 1) {
      record.is_merge = true;
      ++history.merge_commits;
      if (change.conflicts && !change.conflicts->empty()) {
        ++history.conflicted_merges;
        for (const std::string& path : *change.conflicts) {
          if (auto index = table.admit(path)) ++history.conflicts[*index];
        }
      }
    } else {
      for (const std::string& path : change.paths) {
        if (auto index = table.admit(path)) record.paths.push_back(*index);
      }
      std::sort(record.paths.begin(), record.paths.end());
      record.paths.erase(std::unique(record.paths.begin(), record.paths.end()), record.paths.end());
    }
    history.commits.push_back(std::move(record));
  }
  changes.finish();
  if (settings.merge_time) *settings.merge_time = changes.merge_time();
  if (!history.commits.empty()) {
    history.first_commit = first;
    history.last_commit = last;
  }
  return history;
}

}  // namespace quarn::analyzer
