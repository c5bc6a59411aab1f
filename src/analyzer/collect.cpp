/*
 * Builds a History in two passes. A sequential walk from HEAD gathers the metadata of commits
 * inside the time window, up to a budget; then a loop takes each commit's changes by its index and
 * folds them into commit records, path indexes and conflict counts. A failure during the walk is
 * kept as the last item, so it becomes the returned error only once the loop reaches it. The path
 * table writes into the same History that the loop fills, which keeps excluded paths from getting
 * an index.
 */
#include "analyzer/collect.h"

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "analyzer/collect_changes.h"
#include "analyzer/git_ptr.h"
#include "analyzer/path_rules.h"
#include "common/unicode.h"
#include "common/utf8.h"

namespace quarn::analyzer {
namespace {

constexpr uint32_t kProgressEvery = 250;

// Words a first line must hold, as a whole word, for a commit to count as a bug fix.
constexpr std::array<std::string_view, 22> kBugfixWords{
    "fix",      "bug",      "bugs",      "fixes",     "fixed",      "patch",
    "issue",    "crash",    "fixing",    "bugfix",    "hotfix",     "broken",
    "defect",   "repair",   "fehler",    "behebt",    "crashes",    "behoben",
    "bugfixes", "korrektur", "regression", "workaround"};

// The comparison is exact and the list is lower case, so callers must pass a lower-cased word.
bool is_bugfix_word(std::string_view word) {
  return std::find(kBugfixWords.begin(), kBugfixWords.end(), word) != kBugfixWords.end();
}

// The start of the window: `now` minus `days` whole days, held inside the int64 range.
int64_t window_start(int64_t now, int64_t days) {
  // 128-bit arithmetic keeps a huge day count from overflowing before the clamps run. With now =
  // 1000000 and days = 2 the start is 1000000 - 172800 = 827200.
  __int128 since = static_cast<__int128>(now) - static_cast<__int128>(days) * 86400;
  if (since < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  if (since > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(since);
}

std::string head_branch_name(git_reference* head) {
  const char* name = git_reference_shorthand(head);
  if (name && is_valid_utf8(name)) return name;
  return "HEAD";
}

// Author keys repeat across thousands of commits: compute each distinct signature once.
class AuthorKeys {
 public:
  // The zero byte between email and name keeps pairs apart that would otherwise join to the same
  // text, such as "ab" + "c" and "a" + "bc". A null signature or field counts as empty. The
  // returned reference outlives later insertions, because an unordered_map does not move its
  // elements when it rehashes.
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
  // Both arguments are held by reference and must outlive the table.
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

}  // namespace

int64_t unix_now() {
  int64_t now = system_clock().now_unix_seconds();
  return now < 0 ? 0 : now;
}

bool is_excluded_path(std::string_view path, const IgnoreRules& rules) {
  return is_generated_path(path) || is_ignored(rules, path);
}

// Looks at the first line only and splits it at characters that are not alphanumeric, so "prefix"
// does not match but "bug_fix" does, through "bug".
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
    // Decoding moves pos past the character, so its start is saved here to mark where a word ends.
    // In "hotfix: x" the colon is at 6, and the word is the 6 bytes from 0.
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
  // A word that runs to the end of the line has no separator after it to trigger the check in the
  // loop.
  return word_start != std::string_view::npos && is_bugfix_word(text.substr(word_start));
}

// The email wins when it is valid UTF-8 and not blank, and is lower-cased so that spellings
// differing in case share a key. The name is the fallback and keeps its case, so "Dev" and "dev"
// stay two authors.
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
  History history;
  {
    git_reference* raw = nullptr;
    if (git_repository_head(&raw, repo) < 0) return err(git_error_text());
    ReferencePtr head(raw);
    history.head_branch = head_branch_name(head.get());
  }

  // Commit metadata comes from one sequential walk; the diffs and merges of those commits then
  // run on workers, and their results are folded back in walk order below.
  std::vector<WalkedCommit> walked;
  {
    git_revwalk* raw = nullptr;
    if (git_revwalk_new(&raw, repo) < 0) return err(git_error_text());
    RevwalkPtr walk(raw);
    if (git_revwalk_push_head(walk.get()) < 0) return err(git_error_text());
    if (git_revwalk_sorting(walk.get(), GIT_SORT_TIME) < 0) return err(git_error_text());

    int64_t since = std::numeric_limits<int64_t>::min();
    if (options.since_days) {
      int64_t now = settings.clock->now_unix_seconds();
      since = window_start(now < 0 ? 0 : now, *options.since_days);
    }
    // The budget counts kept commits, not those skipped for their date. Zero keeps none, and no
    // value means no limit.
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
      if (git_commit_lookup(&raw_commit, repo, &id) < 0) {
        walked.push_back(WalkedCommit::failure(git_error_text()));
        break;
      }
      CommitPtr commit(raw_commit);
      const int64_t time = git_commit_time(commit.get());
      // Skips instead of stopping, because commit dates need not follow ancestry: a commit inside
      // the window can still come after an older one.
      if (time < since) continue;
      WalkedCommit item;
      item.id = id;
      item.time = time;
      item.author = authors.key(git_commit_author(commit.get()));
      const char* message = git_commit_message(commit.get());
      // The whole message must be valid UTF-8 here, although only its first line is searched.
      item.is_bugfix = message && is_valid_utf8(message) && is_bugfix_message(message);
      item.parent_count = git_commit_parentcount(commit.get());
      walked.push_back(std::move(item));
    }
  }

  ChangeSettings change_settings;
  change_settings.detect_conflicts = options.detect_conflicts;
  change_settings.threads = settings.threads;
  ChangeStream changes(repo, walked, change_settings);

  PathTable table(history, rules);
  uint32_t counted = 0;
  // Starting at the opposite extremes lets the first commit set both bounds.
  int64_t first = std::numeric_limits<int64_t>::max();
  int64_t last = std::numeric_limits<int64_t>::min();
  history.commits.reserve(walked.size());
  for (size_t i = 0; i < walked.size(); ++i) {
    const WalkedCommit& item = walked[i];
    if (item.failed) return err(item.error);
    ++counted;
    // With 600 commits this reports at 250 and 500; the last 100 bring no further report.
    if (counted % kProgressEvery == 0) emitter.emit_progress({"commits", counted, 0});
    first = std::min(first, item.time);
    last = std::max(last, item.time);

    CommitChanges change = changes.take(i);
    if (change.failed) return err(std::move(change.error));
    CommitRecord record;
    record.author = item.author;
    record.time = item.time;
    record.is_bugfix = item.is_bugfix;
    // Merges keep an empty path list; a root commit, with no parents, takes the other branch and
    // lists its paths.
    if (item.parent_count > 1) {
      record.is_merge = true;
      ++history.merge_commits;
      if (change.conflicts && !change.conflicts->empty()) {
        // Counted before exclusion, so a merge whose conflicts all lie in excluded paths still
        // counts as conflicted. An absent conflict list and an empty one both leave the count
        // alone.
        ++history.conflicted_merges;
        for (const std::string& path : *change.conflicts) {
          if (auto index = table.admit(path)) ++history.conflicts[*index];
        }
      }
    } else {
      for (const std::string& path : change.paths) {
        if (auto index = table.admit(path)) record.paths.push_back(*index);
      }
      // Sorting brings equal indexes together, which unique needs: 7, 3, 7 becomes 3, 7, so a path
      // appears once per commit.
      std::sort(record.paths.begin(), record.paths.end());
      record.paths.erase(std::unique(record.paths.begin(), record.paths.end()),
                         record.paths.end());
    }
    history.commits.push_back(std::move(record));
  }
  // With no commits the bounds still hold the extreme start values, so they are not stored.
  if (!history.commits.empty()) {
    history.first_commit = first;
    history.last_commit = last;
  }
  return history;
}

}  // namespace quarn::analyzer
