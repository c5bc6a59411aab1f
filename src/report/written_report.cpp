// Whether a stored Report text is the writer's own: checked in order on the calling thread, or,
// for a text of megabytes, its file records checked in runs on a few threads at once.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/cores.h"
#include "json/text_deserializer.h"
#include "json/writer.h"
#include "report/analysis_schema.h"
#include "report/json_report.h"

namespace quarn::report {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

// Where `files` stands among the Report's members.
constexpr std::size_t files_member_index() {
  const auto& fields = detail::kFieldSpecs<Report>;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].key == "files") return i;
  }
  return fields.size();
}
constexpr std::size_t kFiles = files_member_index();

// What record_to_json gives for `file`, written with `w`'s memory of the last record.
const std::string& written_text(json::Writer& w, const FileMetrics& file) {
  w.clear();
  write_record(w, file);
  return w.text();
}

// Whether the text around the file list is what the writer gives for `report` (read without
// its files): the list's "[" stands at `files_start` and its "]" just before `files_end`.
bool written_around(std::string_view text, const Report& report, std::size_t files_start,
                    std::size_t files_end) {
  // The report's own text with an empty list, split where the list goes.
  const std::string around = report_to_json(report);
  constexpr std::string_view kEmptyFiles = "\"files\":[]";
  const std::size_t files_at = around.find(kEmptyFiles);
  if (files_at == std::string::npos) return false;
  const std::size_t head = files_at + kEmptyFiles.size() - 2;
  return text.substr(0, files_start) == std::string_view(around).substr(0, head) &&
         text.substr(files_end) == std::string_view(around).substr(head + 2);
}

Result<bool, json::Error> written_in_order(std::string_view text) {
  Report report;  // every member but the files
  FileMetrics file;
  json::Writer file_text;
  bool written = true;
  std::size_t files_start = 0;
  std::size_t files_end = 0;

  json::TextDeserializer d(text);
  // The reader hands every nested read back to `d` itself, so its position is the one to look at.
  auto read_files = [&](json::Deserializer& fd) {
    files_start = d.position();
    // Where the next file's text begins when the list is as written: after "[" or ",".
    std::size_t next = files_start + 1;
    bool any = false;
    const bool read = fd.read_sequence([&](json::Deserializer& ed) {
      const std::size_t start = d.position();
      file = FileMetrics{};
      if (!read_record(ed, file)) return false;
      const std::size_t end = d.position();
      written = written && start == next &&
                text.substr(start, end - start) == written_text(file_text, file);
      next = end + 1;
      any = true;
      return true;
    });
    files_end = d.position();
    written = written && files_end == (any ? next : next + 1);
    return read;
  };
  const bool read = d.read_struct(kStructSpec<Report>, [&](json::Deserializer& fd, size_t index) {
    return index == kFiles ? read_files(fd) : read_member(fd, report, index);
  });
  if (!read || !d.finish()) return err(d.take_error());
  return written && written_around(text, report, files_start, files_end);
}

// Below this size the text is checked in order alone: it takes a few milliseconds at most, and
// starting threads would not pay much.
constexpr std::size_t kRunsFrom = std::size_t{512} << 10;
constexpr unsigned kMaxThreads = 4;
constexpr unsigned kRunsPerThread = 4;  // runs a few hundred KiB long in a text of megabytes

// In the writer's text a file's record ends with its last member, a list, and the next record
// starts with the path. A raw quote cannot stand inside a string, and no record nested in a
// file ends with a list, so this is found only between two files' records (a cut anywhere else
// would only make its run fail).
static_assert(detail::kFieldSpecs<FileMetrics>.front().key == "path" &&
              detail::kFieldSpecs<FileMetrics>.back().key == "recommendations");
constexpr std::string_view kBetweenFiles = "]},{\"path\":";
constexpr std::size_t kRecordInCut = 3;  // where the next record's "{" stands in it
// A file's details begin with its factors. No record nested in a file has a member of that name.
constexpr std::string_view kDetailsStart = ",\"factors\":";

// Where the runs start: `first`, then the next cut after each of evenly spaced points.
std::vector<std::size_t> run_starts(std::string_view text, std::size_t first, unsigned runs) {
  std::vector<std::size_t> starts{first};
  const std::size_t step = (text.size() - first) / runs;
  for (unsigned i = 1; i < runs; ++i) {
    const std::size_t cut = text.find(kBetweenFiles, std::max(first + step * i, starts.back()));
    if (cut == kNone) break;
    starts.push_back(cut + kRecordInCut);
  }
  return starts;
}

// Reads file records one after the other from `begin`, each right after the previous one's ",",
// and says whether each is exactly its own written text. The last one ends at `end`, or, when
// `end` is kNone, right before a "]", and then `end` becomes the position after that "]".
bool written_run(std::string_view text, std::size_t begin, std::size_t& end) noexcept {
  try {
    json::TextDeserializer d(end == kNone ? text : text.substr(0, end));
    d.skip_to(begin);
    FileMetrics file;
    json::Writer file_text;
    for (std::size_t start = begin;;) {
      file = FileMetrics{};
      if (!read_record(d, file)) return false;
      const std::size_t stop = d.position();
      if (text.substr(start, stop - start) != written_text(file_text, file)) return false;
      if (stop == end) return true;
      if (stop >= text.size()) return false;
      if (end == kNone && text[stop] == ']') {
        end = stop + 1;
        return true;
      }
      if (text[stop] != ',') return false;
      start = stop + 1;
      d.skip_to(start);
    }
  } catch (...) {
    return false;  // no memory: the check in order says what it can
  }
}

// The file records checked in runs by a few threads at once; no answer when anything is off.
// The runs are more than the threads and each thread takes the next one left, so a thread that
// starts late or gets less of a busy machine holds up the others for one short run at most.
//
// An answer from here is the one written_in_order gives. That check reads the members around
// the list at the same positions with the same reader as `d` does here (skip_to leaves `d`
// where reading the list would). In the list it reads one record after another, each starting
// right after "[" or the previous ","; here the runs start at "[" + 1 and at cuts, and each run
// read such records up to the next run's start less its ",", the last one up to the "]". So the
// check in order reads the same records from the same bytes (a record is read without a look
// past its end) and finds each its own written text. Only the depth differs, two levels less
// here, and a record that is its own written text nests a few levels, far below the limit.
// Both then compare the same text around the list.
std::optional<bool> written_in_runs(std::string_view text) {
  const unsigned threads = std::min(usable_cores(), kMaxThreads);
  if (text.size() < kRunsFrom || threads < 2) return std::nullopt;

  Report report;  // every member but the files
  std::size_t files_start = 0;
  std::size_t files_end = kNone;
  std::vector<std::size_t> starts;
  std::size_t others = 0;  // the runs before the last
  std::atomic<std::size_t> next_run{0};
  std::atomic<bool> off{false};
  auto check_runs = [&] {
    for (std::size_t run; !off.load() && (run = next_run.fetch_add(1)) < others;) {
      std::size_t end = starts[run + 1] - 1;
      if (!written_run(text, starts[run], end)) off.store(true);
    }
  };
  std::vector<std::jthread> workers;

  json::TextDeserializer d(text);
  auto check_files = [&] {
    files_start = d.position();
    if (files_start >= text.size() || text[files_start] != '[') return false;
    starts = run_starts(text, files_start + 1, threads * kRunsPerThread);
    others = starts.size() - 1;
    try {
      workers.reserve(threads - 1);
      while (workers.size() < threads - 1) workers.emplace_back(check_runs);
    } catch (...) {
      // Fewer threads to be had: this one takes the runs left.
    }
    if (!written_run(text, starts.back(), files_end)) return false;
    d.skip_to(files_end);
    return true;
  };
  const bool read = d.read_struct(kStructSpec<Report>, [&](json::Deserializer& fd, size_t index) {
    return index == kFiles ? check_files() : read_member(fd, report, index);
  });
  if (!read || !d.finish() || files_end == kNone) off.store(true);
  check_runs();
  workers.clear();  // joined: every run is checked, or `off` is set
  if (off.load()) return std::nullopt;
  return written_around(text, report, files_start, files_end);
}

// The file list is the last member but one; the one after it is a number, so the list's "]" is
// the last in the text.
static_assert(detail::kFieldSpecs<Report>.size() == kFiles + 2 &&
              detail::kFieldSpecs<Report>.back().key == "durationMs");

}  // namespace

std::optional<WrittenFiles> written_files(std::string_view written) {
  // The member's key and "[": inside a string every quote is escaped, and no record nested in
  // the report has a member of this name, so this stands only where the list begins.
  constexpr std::string_view kList = "\"files\":[";
  const std::size_t list = written.find(kList);
  const std::size_t end = written.rfind(']');
  if (list == kNone || end == kNone || end < list + kList.size()) return std::nullopt;
  WrittenFiles files;
  files.end = end;
  const std::size_t first = list + kList.size();
  if (first == end) return files;
  files.starts.push_back(first);
  for (std::size_t cut = written.find(kBetweenFiles, first); cut != kNone && cut < end;
       cut = written.find(kBetweenFiles, cut + kBetweenFiles.size())) {
    files.starts.push_back(cut + kRecordInCut);
  }
  files.details.reserve(files.starts.size());
  for (std::size_t i = 0; i < files.starts.size(); ++i) {
    const std::size_t next = i + 1 < files.starts.size() ? files.starts[i + 1] : end;
    const std::size_t details = written.find(kDetailsStart, files.starts[i]);
    if (details >= next) {
      files.details.clear();
      break;
    }
    files.details.push_back(details);
  }
  return files;
}

Result<bool, json::Error> is_written_report_json(std::string_view text) {
  if (const std::optional<bool> written = written_in_runs(text)) return *written;
  return written_in_order(text);
}

}  // namespace quarn::report
