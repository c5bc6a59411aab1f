/*
 * Stands in for the running application in the desktop tests: a handle that resolves to a chosen
 * data folder or a chosen error, reports with predictable contents, and whole-file reads and
 * writes for comparing results.
 */
#include "desktop_fixture.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace quarn::desktop::test {

Result<std::filesystem::path> StubHandle::app_data_dir() const {
  // Counted before the error check, so a failed lookup counts as a request too.
  ++data_dir_requests;
  if (!data_dir_error.empty()) return err(data_dir_error);
  return data_dir_;
}

void StubHandle::emit(std::string_view, std::string) {}

report::Report small_report(std::string repo_path, size_t files) {
  report::Report r;
  r.repo_path = std::move(repo_path);
  r.head_branch = "main";
  r.analyzed_commits = 42;
  r.first_commit = 1'600'000'000;
  r.last_commit = 1'700'000'000;
  r.bucket_days = 30.5;
  r.summary.tracked_files = static_cast<uint32_t>(files);
  r.summary.high = static_cast<uint32_t>(files);
  r.summary.contributors = 3;
  r.duration_ms = 1250;
  for (size_t i = 0; i < files; ++i) {
    report::FileMetrics f;
    f.path = "src/file" + std::to_string(i) + ".cpp";
    // Falls by one per file, so the list is already in ranked order: three files score 90, 89 and
    // 88.
    f.risk_score = 90.0 - static_cast<double>(i);
    f.severity = i == 0 ? report::Severity::critical : report::Severity::high;
    f.changes = 10;
    r.files.push_back(std::move(f));
  }
  return r;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::vector<std::string> file_names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  }
  // Directory iteration has no fixed order; sorting lets tests compare the list directly.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace quarn::desktop::test
