#pragma once
// The small records that travel with the commands: analysis options in, progress events and
// the update check's reply out.
#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"
#include "json/error.h"
#include "json/value.h"

namespace quarn::report {

struct AnalysisOptions {
  std::optional<uint64_t> max_commits;  // none: no limit
  std::optional<int64_t> since_days;    // none: no age limit; negative is allowed
  uint64_t max_files_per_commit = 40;
  bool detect_conflicts = true;
  uint64_t top_n = 100;
  uint32_t min_changes = 2;
  bool code_only = true;

  bool operator==(const AnalysisOptions&) const = default;
};

struct AnalysisProgress {
  std::string phase;  // "commits", "files" or "scoring"
  uint32_t current = 0;
  uint32_t total = 0;

  bool operator==(const AnalysisProgress&) const = default;
};

// Payload of the event "analysis-warning": something the analysis left out, in a sentence; the
// analysis goes on.
struct AnalysisWarning {
  std::string message;

  bool operator==(const AnalysisWarning&) const = default;
};

struct UpdateStatus {
  std::string current_version;
  std::optional<std::string> available;  // none when no update is offered
  std::string notes;                     // empty when there are none
  bool configured = false;
  // Why no update could be asked for (the feed did not answer, the updater could not be made);
  // none when the feed answered. Without it a failed check would read as "up to date".
  std::optional<std::string> error;

  bool operator==(const UpdateStatus&) const = default;
};

// Reads the options argument of an analysis (present and not null): one JSON object whose keys
// may each be absent. A key that is no option, a value of the wrong kind and anything but an
// object are refused with a sentence that names what is wanted (and the options there are).
Result<AnalysisOptions> analysis_options_from_value(const json::Value& value);
// The same from its JSON text, where a key given twice is refused too.
Result<AnalysisOptions> analysis_options_from_json(std::string_view text);

std::string progress_to_json(const AnalysisProgress& progress);
std::string warning_to_json(const AnalysisWarning& warning);
std::string update_status_to_json(const UpdateStatus& status);

}  // namespace quarn::report
