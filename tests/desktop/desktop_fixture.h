#pragma once
// Shared pieces of the desktop tests: a temporary folder, an application handle over it, and
// small reports.
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "report/analysis_records.h"
#include "shell/app_handle.h"
#include "temp/temp_folder.h"

namespace quarn::desktop::test {

using quarn::test::TempFolder;

// An application handle whose data folder is given (or fails with `data_dir_error`), counting
// how often the folder was asked for and recording events.
class StubHandle final : public shell::AppHandle {
 public:
  explicit StubHandle(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}

  std::string data_dir_error;  // non-empty: the resolver fails with it
  mutable std::atomic<int> data_dir_requests{0};
  shell::AppContext app_context;

  Result<std::filesystem::path> app_data_dir() const override;
  void emit(std::string_view event, std::string payload_json) override;
  Status open_url(std::string_view) override { return {}; }
  bool request_restart() override { return false; }
  const shell::AppContext& context() const override { return app_context; }
  const shell::ManagedState& managed_state() const override { return state_; }

 private:
  std::filesystem::path data_dir_;
  shell::ManagedState state_;
};

// A report of `files` ranked files (scores falling from 90) for the repository at `repo_path`.
report::Report small_report(std::string repo_path, size_t files);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);
// Names of the plain files in a folder, sorted.
std::vector<std::string> file_names(const std::filesystem::path& dir);

}  // namespace quarn::desktop::test
