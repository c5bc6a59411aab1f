#include "desktop/history_store.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <thread>

#include "desktop/file_io.h"
#include "report/json_report.h"

namespace quarn::desktop {
namespace {

namespace fs = std::filesystem;

// An index of 60 entries takes a few dozen kilobytes and a scan file a few kilobytes per ranked
// file; the caps only stop what no save of ours could have written.
constexpr size_t kMaxIndexBytes = size_t{16} << 20;
constexpr size_t kMaxScanFileBytes = size_t{1} << 30;
// How many taken names a save steps over before it gives up.
constexpr int kMaxIdAttempts = 1000;

std::timed_mutex& history_mutex() {
  static std::timed_mutex mutex;
  return mutex;
}

// How often a wait for another process's lock looks again.
constexpr std::chrono::milliseconds kLockPoll{20};

// The last id issued by this process; guarded by the history lock.
std::optional<int64_t> last_issued_id;

// Whether a scan file may go: never while an entry that stays in the index still names it.
bool named_by_any(const std::vector<report::ScanEntry>& entries, const std::string& digits) {
  return std::any_of(entries.begin(), entries.end(),
                     [&](const report::ScanEntry& e) { return scan_id_digits(e.id) == digits; });
}

// Removal failures (no folder, no file, no permission) are of no consequence to the caller.
void remove_scan_file(const shell::AppHandle& app, std::string_view id) {
  auto path = scan_file_path(app, id);
  if (!path) return;
  std::error_code ignored;
  fs::remove(*path, ignored);
}

void remove_unnamed_scan_file(const shell::AppHandle& app, std::string_view id,
                              const std::vector<report::ScanEntry>& remaining) {
  if (!named_by_any(remaining, scan_id_digits(id))) remove_scan_file(app, id);
}

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The scan id of a scan file's name ("123.json"), or of a temporary written beside one; empty
// for any other name.
std::string_view scan_file_digits(std::string_view name) {
  size_t dot = name.find('.');
  std::string_view digits = name.substr(0, dot);
  return all_digits(digits) ? digits : std::string_view();
}

// Calls `visit` with the name and the path of each regular file of `dir`, nothing else.
template <class Visit>
void for_each_regular_file(const fs::path& dir, Visit visit) {
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    std::error_code ignored;
    if (fs::is_regular_file(it->symlink_status(ignored))) {
      visit(it->path().filename().string(), it->path());
    }
  }
}

// The history's own files that the index does not name: the temporaries of interrupted writes
// and, where `scan_files`, scan files that no entry names. Nothing of any other name is touched,
// nor anything but a regular file. Called with the history lock held across processes, so no
// other save is under way; failures are of no consequence to the caller.
void remove_unlisted_files(const fs::path& dir, const std::vector<report::ScanEntry>& entries,
                           bool scan_files) {
  for_each_regular_file(dir, [&](const std::string& name, const fs::path& path) {
    std::string_view digits = scan_file_digits(name);
    std::string scan_name = std::string(digits) + ".json";
    bool leftover = is_temporary_name(name, "index.json") ||
                    (!digits.empty() && is_temporary_name(name, scan_name)) ||
                    (scan_files && !digits.empty() && name == scan_name &&
                     !named_by_any(entries, std::string(digits)));
    std::error_code ignored;
    if (leftover) fs::remove(path, ignored);
  });
}

std::vector<report::ScanEntry> read_index_file(const fs::path& dir) {
  auto text = read_regular_file(dir / "index.json", {.max_bytes = kMaxIndexBytes});
  if (!text) return {};
  if (auto whole = report::scan_entries_from_json(*text)) return std::move(whole).value();
  return report::readable_scan_entries(*text);
}

// Whether the scan of id `a` was saved after that of `b`: ids are the milliseconds of their
// saves, compared as numbers of any length.
bool newer_id(std::string_view a, std::string_view b) {
  a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
  b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
  return a.size() != b.size() ? a.size() > b.size() : a > b;
}

// The options a stored report was made with are not in it; its files tell codeOnly as far as
// they can: a file that is no code was scored only without it (or for want of code files).
bool scored_code_only(const report::Report& report) {
  return std::all_of(report.files.begin(), report.files.end(),
                     [](const report::FileMetrics& f) { return f.kind == report::FileKind::code; });
}

// Takes every whole scan file of `dir` that no entry names back into `entries`, at its place by
// id (newest first), its entry made from its report. A file that does not read as a report is
// left alone. Called with the history lock held across processes, so no save is under way.
void adopt_unlisted_scans(const fs::path& dir, std::vector<report::ScanEntry>& entries) {
  for_each_regular_file(dir, [&](const std::string& name, const fs::path& path) {
    std::string_view digits = scan_file_digits(name);
    if (digits.empty() || name != std::string(digits) + ".json" ||
        named_by_any(entries, std::string(digits))) {
      return;
    }
    auto text = read_regular_file(path, {.max_bytes = kMaxScanFileBytes});
    if (!text) return;
    auto report = report::report_from_json(*text);
    if (!report) return;
    int64_t scanned_at = 0;
    if (digits.size() <= 18) scanned_at = std::stoll(std::string(digits)) / 1000;
    report::ScanEntry entry = report::make_scan_entry(*report, std::string(digits), scanned_at,
                                                      scored_code_only(*report));
    auto place = std::find_if(entries.begin(), entries.end(), [&](const report::ScanEntry& e) {
      return newer_id(digits, scan_id_digits(e.id));
    });
    entries.insert(place, std::move(entry));
  });
}

}  // namespace

Result<HistoryLock> lock_history(const shell::AppHandle& app, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  HistoryLock lock;
  if (auto base = app.app_data_dir()) {
    (void)make_private_dirs(*base);  // without it the lock file cannot be had either
    UniqueFd fd(::open((*base / "history.lock").c_str(),
                       O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    // Each lock takes a description of the file of its own, so the file keeps the threads of
    // this process apart as well as other processes. flock has no time-out of its own: it is
    // asked again until the deadline.
    int rc = fd.valid() ? ::flock(fd.get(), LOCK_EX | LOCK_NB) : -1;
    while (rc != 0 && fd.valid() && (errno == EWOULDBLOCK || errno == EINTR)) {
      if (std::chrono::steady_clock::now() >= deadline) return err(std::string(kHistoryInUse));
      std::this_thread::sleep_for(kLockPoll);
      rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    }
    if (rc == 0) {
      lock.lock_file_ = std::move(fd);
      return lock;
    }
  }
  lock.in_process_ = std::unique_lock(history_mutex(), deadline);
  if (!lock.in_process_.owns_lock()) return err(std::string(kHistoryInUse));
  return lock;
}

Result<fs::path> history_dir(const shell::AppHandle& app) {
  auto base = app.app_data_dir();
  if (!base) return err("No app data directory: " + base.error());
  fs::path dir = *base / "history";
  // The scans name repositories and their authors' addresses: the user's eyes only.
  if (Status made = make_private_dirs(dir); !made) {
    return err("Could not create '" + dir.string() + "': " + made.error());
  }
  return dir;
}

std::string scan_id_digits(std::string_view id) {
  std::string digits;
  for (char c : id) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

Result<fs::path> scan_file_path(const shell::AppHandle& app, std::string_view id) {
  auto dir = history_dir(app);
  if (!dir) return err(std::move(dir).error());
  return *dir / (scan_id_digits(id) + ".json");
}

Result<std::vector<report::ScanEntry>> read_index(const shell::AppHandle& app) {
  auto dir = history_dir(app);
  if (!dir) return err(std::move(dir).error());
  return read_index_file(*dir);
}

Status write_index(const shell::AppHandle& app, const std::vector<report::ScanEntry>& entries) {
  auto dir = history_dir(app);
  if (!dir) return err(std::move(dir).error());
  if (Status written =
          replace_file(*dir / "index.json", report::scan_entries_to_pretty_json(entries));
      !written) {
    return err("Could not write scan index: " + written.error());
  }
  return {};
}

Result<report::ScanEntry> save_scan(const shell::AppHandle& app, const report::Report& report,
                                    bool code_only, const Clock& clock) {
  auto lock = lock_history(app, kSaveLockWait);
  if (!lock) return err(std::move(lock).error());
  int64_t scanned_at = std::max<int64_t>(clock.now_unix_seconds(), 0);
  int64_t millis = clock.now_unix_millis();
  int64_t id_number = millis >= 0 ? millis : scanned_at;
  if (last_issued_id && id_number <= *last_issued_id) id_number = *last_issued_id + 1;
  std::string json = report::report_to_json(report);

  auto dir = history_dir(app);
  if (!dir) return err(std::move(dir).error());
  std::vector<report::ScanEntry> entries = read_index_file(*dir);
  if (lock->across_processes()) adopt_unlisted_scans(*dir, entries);

  auto staged = StagedFile::write(*dir / (std::to_string(id_number) + ".json"), json);
  if (!staged) return err("Could not save scan: " + staged.error());
  // An id that the index lists or whose file exists belongs to another scan: take the next one.
  for (int attempt = 0;; ++attempt, ++id_number) {
    if (attempt == kMaxIdAttempts) return err("Could not save scan: " + os_error_text(EEXIST));
    std::string digits = std::to_string(id_number);
    if (named_by_any(entries, digits)) continue;
    auto published = staged->publish_new(*dir / (digits + ".json"));
    if (!published) return err("Could not save scan: " + published.error());
    if (*published) break;
  }
  last_issued_id = id_number;

  report::ScanEntry entry =
      report::make_scan_entry(report, std::to_string(id_number), scanned_at, code_only);
  entries.insert(entries.begin(), entry);
  if (entries.size() > kMaxStoredScans) {
    std::vector<report::ScanEntry> dropped(entries.begin() + kMaxStoredScans, entries.end());
    entries.resize(kMaxStoredScans);
    for (const report::ScanEntry& old : dropped) remove_unnamed_scan_file(app, old.id, entries);
  }
  if (Status written = write_index(app, entries); !written) return err(std::move(written).error());
  if (lock->across_processes()) remove_unlisted_files(*dir, entries, /*scan_files=*/false);
  return entry;
}

namespace {

Result<std::string> read_scan_text(const shell::AppHandle& app, std::string_view id) {
  auto path = scan_file_path(app, id);
  if (!path) return err(std::move(path).error());
  auto text = read_regular_file(*path, {.max_bytes = kMaxScanFileBytes});
  if (!text) return err("This scan is no longer stored.");
  return text;
}

std::string unreadable(const json::Error& error) {
  return "Stored scan is unreadable: " + error.text();
}

}  // namespace

Result<report::Report> load_scan(const shell::AppHandle& app, std::string_view id) {
  auto text = read_scan_text(app, id);
  if (!text) return err(std::move(text).error());
  auto report = report::report_from_json(*text);
  if (!report) return err(unreadable(report.error()));
  return std::move(report).value();
}

Result<std::string> load_scan_json(const shell::AppHandle& app, std::string_view id) {
  auto text = read_scan_text(app, id);
  if (!text) return err(std::move(text).error());
  // Our own writing, as it nearly always is, goes out as it stands: checked, never built.
  auto written = report::is_written_report_json(*text);
  if (!written) return err(unreadable(written.error()));
  if (*written) return std::move(text).value();
  auto report = report::report_from_json(*text);
  if (!report) return err(unreadable(report.error()));
  return report::report_to_json(*report);
}

Status delete_scan(const shell::AppHandle& app, std::string_view id) {
  auto lock = lock_history(app, kChangeLockWait);
  if (!lock) return err(std::move(lock).error());
  auto index = read_index(app);
  if (!index) return err(std::move(index).error());
  std::vector<report::ScanEntry> entries = std::move(index).value();
  std::erase_if(entries, [&](const report::ScanEntry& e) { return e.id == id; });
  if (Status written = write_index(app, entries); !written) return written;
  remove_unnamed_scan_file(app, id, entries);
  return {};
}

Status clear_scans(const shell::AppHandle& app) {
  auto lock = lock_history(app, kChangeLockWait);
  if (!lock) return err(std::move(lock).error());
  auto dir = history_dir(app);
  if (!dir) return err(std::move(dir).error());
  for (const report::ScanEntry& entry : read_index_file(*dir)) {
    remove_scan_file(app, entry.id);
  }
  if (Status written = write_index(app, {}); !written) return written;
  if (lock->across_processes()) remove_unlisted_files(*dir, {}, /*scan_files=*/true);
  return {};
}

}  // namespace quarn::desktop
