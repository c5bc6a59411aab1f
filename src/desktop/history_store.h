#pragma once
// The local scan history: history/ in the application-data folder holds one "<id>.json" per
// stored scan (the whole Report) and "index.json" (the ScanEntry list, newest first, at most 60
// after a save). Nothing is kept in memory: every operation finds the folder again, and every
// change reads the whole index and writes it back whole.
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/result.h"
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

// A missing or unreadable index reads as an empty list; only folder errors are reported.
Result<std::vector<report::ScanEntry>> read_index(const shell::AppHandle& app);
Status write_index(const shell::AppHandle& app, const std::vector<report::ScanEntry>& entries);

// Stores the report under a new id (the clock's milliseconds, made greater than any id issued
// before in this process) and puts its entry first in the index.
Result<report::ScanEntry> save_scan(const shell::AppHandle& app, const report::Report& report,
                                    bool code_only, const Clock& clock = system_clock());
Result<report::Report> load_scan(const shell::AppHandle& app, std::string_view id);
Status delete_scan(const shell::AppHandle& app, std::string_view id);
Status clear_scans(const shell::AppHandle& app);

// Serialises every read-change-write of the index in this process. The store's own changes take
// it; a caller that reads the index to act on it (the scan sync) may hold it too. Not reentrant.
std::unique_lock<std::mutex> lock_history();

}  // namespace quarn::desktop
