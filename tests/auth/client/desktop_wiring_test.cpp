// The account commands as the desktop dispatcher gets them, against the fake service.
#include <gtest/gtest.h>

#include <mutex>

#include "account_fixture.h"
#include "auth/client/session_token.h"
#include "desktop/account_commands.h"
#include "desktop/history_store.h"
#include "json/read.h"

namespace quarn::desktop {
namespace {

using test::http_answer;
using test::kProfileJson;
using test::ReceivedRequest;

class FolderHandle final : public shell::AppHandle {
 public:
  explicit FolderHandle(std::filesystem::path dir) : dir_(std::move(dir)) {}
  Result<std::filesystem::path> app_data_dir() const override { return dir_; }
  void emit(std::string_view, std::string) override {}
  Status open_url(std::string_view url) override {
    // The lock covers only this append. Tests read opened directly, so they should do so after the
    // command has returned.
    std::lock_guard lock(mutex_);
    opened.emplace_back(url);
    return {};
  }
  bool request_restart() override { return false; }
  const shell::AppContext& context() const override { return context_; }
  const shell::ManagedState& managed_state() const override { return state_; }

  std::vector<std::string> opened;

 private:
  std::mutex mutex_;
  std::filesystem::path dir_;
  shell::AppContext context_;
  shell::ManagedState state_;
};

// The report needs a repository path to tell scans apart and one file so that it is not empty.
report::Report one_file_report(const std::string& repo) {
  report::Report r;
  r.repo_path = repo;
  r.files.push_back(report::FileMetrics{.path = "a.cpp", .risk_score = 50});
  return r;
}

class DesktopWiringTest : public test::AccountFixture {
 protected:
  // Keeps the key folder inside the test's own folder. Member initialisers run before this body,
  // so account_ already exists when the variable is set, and the key path checked below depends on
  // its being read later than that.
  DesktopWiringTest() { env_.set("XDG_CONFIG_HOME", (tmp_ / "config").string()); }
  FolderHandle app_{tmp_ / "app-data"};
  std::shared_ptr<AccountCommands> account_ = make_account_commands();
};

TEST_F(DesktopWiringTest, SignInProfileSyncAndSignOutThroughTheHandle) {
  // The status, begin and poll paths answer without a token, since the client has none yet.
  // Everything after them needs "Bearer tok", so a command that forgets the stored token gets 401.
  // Uploads and the sign-out fall through to the last line, an empty 200.
  answer([](const ReceivedRequest& r) {
    const std::string p = r.path();
    if (p == "/app/status") return http_answer(200, "OK", R"({"googleEnabled":false})");
    if (p == "/app/session/begin")
      return http_answer(200, "OK", R"({"url":"http://127.0.0.1:9/login?state=s","state":"s"})");
    if (p == "/app/session/poll")
      return http_answer(200, "OK",
                         std::string(R"({"token":"tok","profile":)") + kProfileJson + "}");
    if (r.header("Authorization") != "Bearer tok") return http_answer(401, "Unauthorized");
    if (p == "/app/session/me") return http_answer(200, "OK", kProfileJson);
    if (p == "/app/scans/keys") return http_answer(200, "OK", "[]");
    return http_answer(200, "OK");
  });

  EXPECT_EQ(*account_->auth_status(), R"({"available":true,"reason":null,"googleEnabled":false})");
  EXPECT_EQ(*account_->auth_begin_login(app_),
            R"({"url":"http://127.0.0.1:9/login?state=s","state":"s","browserError":null})");
  EXPECT_EQ(app_.opened, std::vector<std::string>{"http://127.0.0.1:9/login?state=s"});
  // The page gets the profile alone; the token in the service's reply is not passed on.
  EXPECT_EQ(*account_->auth_poll(app_, "s"), kProfileJson);
  // The key lies under the configuration folder, apart from session.token in the application's
  // data folder.
  EXPECT_TRUE(
      std::filesystem::exists(tmp_ / "config" / "com.quarn.trovik" / "keys" / "session.key"));
  EXPECT_EQ(*account_->auth_current_user(app_), kProfileJson);

  auto older = save_scan(app_, one_file_report("/r/older"), true);
  auto newer = save_scan(app_, one_file_report("/r/newer"), true);
  ASSERT_TRUE(older.ok() && newer.ok());
  // The service lists no keys, so the sync has to upload both saved scans.
  EXPECT_EQ(*account_->sync_scans(app_), "null");
  EXPECT_EQ(account_->upload_scan(app_, *older, one_file_report("/r/older")),
            (ScanUpload{UploadState::uploaded, ""}));
  std::vector<std::string> uploaded;
  for (const auto& r : requests()) {
    if (r.path() == "/app/scans") uploaded.push_back(json::parse(r.body)->find("id")->as_string());
  }
  // The sync sends the newest scan first, giving newer and then older. The third entry is the
  // direct upload_scan, which sends older again although the sync already did.
  EXPECT_EQ(uploaded, (std::vector<std::string>{newer->id, older->id, older->id}));

  EXPECT_EQ(*account_->auth_logout(app_), "null");
  EXPECT_EQ(*account_->auth_current_user(app_), "null");
  EXPECT_EQ(account_->upload_scan(app_, *older, one_file_report("/r/older")),
            (ScanUpload{UploadState::signed_out, "not signed in"}));
  // The sign-out is still the last request, so the two calls after it were answered locally
  // without asking the service.
  EXPECT_EQ(requests().back().path(), "/app/session/logout");
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "app-data" / "session.token"));
}

TEST_F(DesktopWiringTest, FailuresReachThePageAsTheirTexts) {
  answer([](const ReceivedRequest&) { return http_answer(404, "Not Found"); });
  auto begun = account_->auth_begin_login(app_);
  ASSERT_FALSE(begun.ok());
  // A reply with an error status is reported with the status and the full address.
  EXPECT_EQ(begun.error(),
            "HTTP status client error (404 Not Found) for url (" + base() + "/app/session/begin)");
  // Now nothing listens at the address, so the connection itself fails and the page gets the fixed
  // text for a server that is not running.
  env_.set("QUARN_SERVER_URL", silent_base());
  auto polled = account_->auth_poll(app_, "s");
  ASSERT_FALSE(polled.ok());
  EXPECT_EQ(polled.error(), "The local Quarn server is not running.");
}

}  // namespace
}  // namespace quarn::desktop
