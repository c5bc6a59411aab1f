#include "analyzer/empty_window.h"

#include <ctime>
#include <optional>

#include "analyzer/git_ptr.h"

namespace quarn::analyzer {
namespace {

// The commit's calendar date where it was made: its time shifted by its own offset.
std::optional<std::string> commit_date(const git_commit* commit) {
  // A time at the edge of the 64 bits a committer line may hold has no shifted time, and no
  // calendar date either.
  std::time_t shifted = 0;
  if (__builtin_add_overflow(static_cast<std::time_t>(git_commit_time(commit)),
                             static_cast<std::time_t>(git_commit_time_offset(commit)) * 60,
                             &shifted)) {
    return std::nullopt;
  }
  std::tm civil{};
  if (gmtime_r(&shifted, &civil) == nullptr) return std::nullopt;
  char text[32];
  if (std::strftime(text, sizeof text, "%Y-%m-%d", &civil) == 0) return std::nullopt;
  return std::string(text);
}

std::optional<std::string> head_date(git_repository* repo) {
  git_oid id;
  if (git_reference_name_to_id(&id, repo, "HEAD") != 0) return std::nullopt;
  git_commit* raw = nullptr;
  if (git_commit_lookup(&raw, repo, &id) != 0) return std::nullopt;
  const CommitPtr commit(raw);
  return commit_date(commit.get());
}

}  // namespace

std::string empty_window_text(git_repository* repo, const report::AnalysisOptions& options) {
  if (options.max_commits && *options.max_commits == 0) {
    return "No commits were read: maxCommits is 0.";
  }
  std::string text = "No commits";
  if (options.since_days) {
    const int64_t days = *options.since_days;
    text += days == 1  ? std::string(" in the last day")
            : days > 1 ? " in the last " + std::to_string(days) + " days"
                       : " in a window of " + std::to_string(days) + " days";
  }
  if (std::optional<std::string> newest = head_date(repo)) {
    text += "; the newest is from " + *newest;
  }
  git_error_clear();
  return text + ".";
}

}  // namespace quarn::analyzer
