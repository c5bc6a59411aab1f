#pragma once
// The local scan history: history/ in the application-data folder holds one "<id>.json" per
// stored scan (the whole Report) and "index.json" (the ScanEntry list, newest first, at most 60
// after a save). Nothing is kept in memory: every operation finds the folder again, and every
// change reads the whole index and writes it back whole.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/result.h"
#include "common/unique_fd.h"
#include "report/analysis_records.h"
#include "report/scan_index.h"
#include "shell/app_handle.h"

namespace quarn::desktop {

inline constexpr size_t kMaxStoredScans = 60;

// The history folder, created with its parents when missing.
Result<std::filesystem::path> history_dir(const shell::AppHandle& app);

// The ASCII digits of an id, in order: the name of its scan file.
std::string scan_id_digits(std::string_view id);
Result<std::filesystem::path> scan_file_path(const shell::AppHandle& app, std::string_view id);

// A missing or unreadable index reads as an empty list, and an entry that does not read is left
// out while the others are kept; only folder errors are reported.
Result<std::vector<report::ScanEntry>> read_index(const shell::AppHandle& app);
Status write_index(const shell::AppHandle& app, const std::vector<report::ScanEntry>& entries);

// Stores the report under a new id and puts its entry first in the index. The id is the clock's
// milliseconds, raised past any id issued before in this process, any id the index lists and
// any scan file that exists (the scan file is created exclusively), so that saves in the same
// millisecond, also by other processes, never share an id or a file. The scan file is written
// whole under a temporary name first, so a save cut off part-way leaves no scan file cut short.
// A whole scan file that the index does not name (an index damaged or cut short, a save ended
// between its scan file and its index) is taken back into the index, at its place by id: it
// holds its report, from which its entry is made again. One that does not read stays where it
// is, unlisted; only the temporaries of interrupted writes are removed. Waits at most
// kSaveLockWait for another process's change of the history.
Result<report::ScanEntry> save_scan(const shell::AppHandle& app, const report::Report& report,
                                    bool code_only, const Clock& clock = system_clock());
Result<report::Report> load_scan(const shell::AppHandle& app, std::string_view id);
// The stored Report as JSON text, as the load_scan command answers it: the stored text itself
// when it is what writing its Report gives (the store writes nothing else), which saves writing
// megabytes again on the thread that runs the window; any other readable text written anew.
// The errors of load_scan.
Result<std::string> load_scan_json(const shell::AppHandle& app, std::string_view id);
Status delete_scan(const shell::AppHandle& app, std::string_view id);
// Empties the index and removes every scan file of the folder, listed or not, and the
// temporaries of interrupted writes; files of other names stay.
Status clear_scans(const shell::AppHandle& app);

// How long a change waits for another's: a save, which runs beside the window and whose scan is
// lost when it gives up, longer than a removal the user waits for.
inline constexpr std::chrono::milliseconds kSaveLockWait{30'000};
inline constexpr std::chrono::milliseconds kChangeLockWait{5'000};
// The answer of a change that waited in vain for another process's.
inline constexpr std::string_view kHistoryInUse =
    "Another Quarn Trovik process is using the scan history; try again once it has finished.";

// Serialises every read-change-write of the index, across the threads of this process and across
// processes: a lock on "history.lock" beside the history folder, taken through a description of
// the file of each lock's own. The store's own changes take it; a caller that reads the index to
// act on it (the scan sync) may hold it too. Not reentrant. Where the lock file cannot be had
// (no data folder, a read-only one), a mutex keeps only the threads of this process apart: a
// change there would fail anyway. Waiting is bounded: a process that holds the lock and does not
// go on (stopped, stuck) costs a change its answer, never the caller its thread.
class HistoryLock {
 public:
  HistoryLock(HistoryLock&&) noexcept = default;
  HistoryLock& operator=(HistoryLock&&) noexcept = default;

  // Whether other processes are kept out too: only then may a file that no entry names be taken
  // for a leftover rather than another process's save under way.
  bool across_processes() const { return lock_file_.valid(); }

 private:
  friend Result<HistoryLock> lock_history(const shell::AppHandle&, std::chrono::milliseconds);
  HistoryLock() = default;

  std::unique_lock<std::timed_mutex> in_process_;
  UniqueFd lock_file_;  // closing it releases the lock
};
// The lock, or kHistoryInUse once `wait` has passed.
Result<HistoryLock> lock_history(const shell::AppHandle& app, std::chrono::milliseconds wait);

}  // namespace quarn::desktop
