#pragma once
// Calls the dispatcher as the shell does, with fake analysis jobs and a recording account side.
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/dispatcher.h"
#include "desktop_fixture.h"
#include "json/read.h"

namespace quarn::desktop::test {

// The offline answers, plus a log of the uploads asked for.
class RecordingAccount final : public AccountCommands {
 public:
  std::function<void()> on_upload;  // runs inside upload_scan
  std::atomic<int> uploads{0};
  std::atomic<int> local_server_starts{0};
  std::optional<report::ScanEntry> last_entry;

  void ensure_local_server(shell::AppHandle&) override { ++local_server_starts; }
  Result<std::string> auth_status() override { return offline_.auth_status(); }
  Result<std::string> auth_begin_login(shell::AppHandle& a) override {
    return offline_.auth_begin_login(a);
  }
  Result<std::string> auth_poll(shell::AppHandle& a, const std::string& s) override {
    return offline_.auth_poll(a, s);
  }
  Result<std::string> auth_current_user(shell::AppHandle& a) override {
    return offline_.auth_current_user(a);
  }
  Result<std::string> auth_logout(shell::AppHandle& a) override { return offline_.auth_logout(a); }
  Result<std::string> sync_scans(shell::AppHandle& a) override { return offline_.sync_scans(a); }
  ScanUpload upload_scan(shell::AppHandle&, const report::ScanEntry& entry,
                         const report::Report&) override {
    if (on_upload) on_upload();
    last_entry = entry;
    ++uploads;
    return upload_answer;
  }
  ScanUpload upload_answer{UploadState::uploaded, ""};

 private:
  OfflineAccountCommands offline_;
};

struct CallResult {
  bool handled = false;
  bool answered_before_return = false;
  shell::Answer answer;
  std::thread::id answer_thread;
};

// A call handed to the dispatcher whose answer may still be due.
struct PendingCall {
  std::string name;
  CallResult result;
  std::future<std::pair<shell::Answer, std::thread::id>> answer;

  // Waits (up to 20 s) for the answer when the call was handled.
  CallResult wait() {
    if (!result.handled) return result;
    if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << name << " was never answered";
      return result;
    }
    auto [text, thread] = answer.get();
    result.answer = std::move(text);
    result.answer_thread = thread;
    return result;
  }
};

class DispatcherHarness {
 public:
  TempFolder temp;
  std::shared_ptr<StubHandle> app = std::make_shared<StubHandle>(temp.path() / "data");
  std::shared_ptr<RecordingAccount> account = std::make_shared<RecordingAccount>();
  std::shared_ptr<Runtime> runtime = std::make_shared<Runtime>();
  std::atomic<int> repo_jobs{0};
  std::atomic<int> structure_jobs{0};
  std::vector<report::AnalysisOptions> seen_options;  // guarded by mutex
  std::mutex mutex;
  // Replace to change what the fake jobs do; they count their runs either way.
  std::function<Result<RepoJobResult>(const std::string&, const report::AnalysisOptions&)> repo =
      [](const std::string& path, const report::AnalysisOptions&) -> Result<RepoJobResult> {
    return RepoJobResult{small_report(path, 1), std::nullopt};
  };
  std::function<Result<report::StructureReport>(const std::string&, const std::string&)> structure =
      [](const std::string&, const std::string& file) -> Result<report::StructureReport> {
    report::StructureReport r;
    r.path = file;
    return r;
  };

  DispatcherHarness() { app->app_context.package.version = shell::SemVer::parse("0.1.0").value(); }

  shell::CommandHandler handler() {
    AnalysisJobs jobs;
    jobs.repo = [this](const std::string& path, const report::AnalysisOptions& options,
                       std::shared_ptr<shell::AppHandle>) {
      ++repo_jobs;
      {
        std::lock_guard lock(mutex);
        seen_options.push_back(options);
      }
      return repo(path, options);
    };
    jobs.structure = [this](const std::string& repo_path, const std::string& file) {
      ++structure_jobs;
      return structure(repo_path, file);
    };
    return make_dispatcher(DesktopServices{runtime, account, jobs});
  }

  // Hands one call to the dispatcher as the shell does and returns without waiting.
  PendingCall start(const std::string& name, shell::CommandArguments args) {
    auto promise = std::make_shared<std::promise<std::pair<shell::Answer, std::thread::id>>>();
    PendingCall pending{name, {}, promise->get_future()};
    shell::CommandCall call{name, std::move(args), app, shell::Reply([promise](shell::Answer a) {
                              promise->set_value({std::move(a), std::this_thread::get_id()});
                            })};
    pending.result.handled = handler()(call);
    if (!pending.result.handled) {
      EXPECT_FALSE(call.reply.answered()) << name;
      return pending;
    }
    pending.result.answered_before_return =
        pending.answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    return pending;
  }
  // The arguments as the page or a script sends them: JSON text, an object.
  PendingCall start(const std::string& name, std::string_view args_json) {
    auto args = shell::CommandArguments::parse(args_json);
    EXPECT_TRUE(args.ok()) << args_json;
    return start(name, args.ok() ? std::move(args).value() : shell::CommandArguments());
  }

  // Sends one call and waits (up to 20 s) for its answer when it was handled.
  CallResult call_value(const std::string& name, const json::Value& args) {
    return start(name, shell::CommandArguments::of(args)).wait();
  }
  CallResult call(const std::string& name, std::string_view args_json) {
    return start(name, args_json).wait();
  }
};

}  // namespace quarn::desktop::test
