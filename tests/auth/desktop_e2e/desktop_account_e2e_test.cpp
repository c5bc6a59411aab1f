// The desktop program's account commands against the account server program on loopback:
// sign-in through a scripted browser step, the profile, the upload after an analysis, and a sync
// that sends only what the service does not hold. The service runs as its own process, as the
// desktop program meets it.
#include <gmock/gmock.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "auth/core/accounts.h"
#include "auth/core/auth_state.h"
#include "auth/db/schema.h"
#include "child_process.h"
#include "context/application_context.h"
#include "db/fresh_database.h"
#include "desktop/account_commands.h"
#include "desktop/analysis_commands.h"
#include "desktop/dispatcher.h"
#include "desktop/history_store.h"
#include "git/git_fixture.h"
#include "http_client/scoped_env.h"
#include "json/read.h"
#include "report/json_report.h"
#include "shell_headless/headless_app.h"
#include "temp/temp_folder.h"
#include "test_http_client.h"

namespace quarn::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The desktop program without a window, with the real dispatcher, engine and account client.
class DesktopProgram {
 public:
  explicit DesktopProgram(fs::path data_dir) {
    shell_headless::HeadlessOptions options;
    options.data_dir = std::move(data_dir);
    shell_headless::HeadlessBuilder builder(std::move(options));
    builder.set_command_handler(desktop::make_dispatcher(
        desktop::DesktopServices{std::make_shared<desktop::Runtime>(),
                                 desktop::make_account_commands(), desktop::engine_jobs()}));
    app_ = std::move(builder.build_headless(app_context::create_application_context({}))).value();
    loop_ = std::thread([this] { app_->run(); });
  }
  ~DesktopProgram() {
    app_->close();
    loop_.join();
  }
  // The command's reply text; a failed command fails the test.
  std::string call(std::string name, std::string_view args = "{}") {
    auto future = app_->invoke(name, json::parse(args).value());
    EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready) << name;
    shell::Answer answer = future.get();
    EXPECT_TRUE(answer.ok) << name << ": " << answer.text;
    return answer.text;
  }
  shell_headless::HeadlessApp& app() { return *app_; }

 private:
  std::unique_ptr<shell_headless::HeadlessApp> app_;
  std::thread loop_;
};

class DesktopAccount : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path config = home_.path() / "auth.json";
    std::ofstream(config) << R"({"databaseUrl": ")" << db_.url()
                          << R"(", "bindAddress": "127.0.0.1", "port": 0})";
    server_.emplace(QUARN_SERVER_PATH, base_environment({"QUARN_CONFIG=" + config.string()}));
    std::optional<std::string> line = server_->read_stdout_line(std::chrono::seconds(60));
    ASSERT_TRUE(line.has_value()) << server_->err();
    constexpr std::string_view kListening = "quarn-server listening on ";
    ASSERT_TRUE(line->starts_with(kListening)) << *line;
    base_url_ = line->substr(kListening.size());

    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY", "QUARN_CONFIG"})
      env_.unset(name);
    env_.set("QUARN_SERVER_URL", base_url_);
    env_.set("XDG_CONFIG_HOME", (home_.path() / "config").string());

    auto pool = db::connect_and_migrate(db_.url());
    ASSERT_TRUE(pool.ok()) << pool.error().text();
    auto accounts = auth::AuthState::create(auth::ServiceConfig{base_url_}, *pool);
    auto ada = auth::register_user(*accounts, "ada@x.org", "correct horse", "Ada");
    ASSERT_TRUE(ada.ok());
    ada_id_ = ada->id;
  }
  void TearDown() override {
    if (!server_) return;
    server_->send_signal(SIGTERM);
    EXPECT_EQ(server_->wait(std::chrono::seconds(30)), 0) << server_->err();
  }
  // A browser that keeps the session cookie it is given.
  HttpResult browser(std::string path, std::optional<std::string> form = std::nullopt) {
    HttpCall call{.url = base_url_ + path};
    if (form) {
      call.method = "POST";
      call.headers = {"Content-Type: application/x-www-form-urlencoded"};
      call.body = std::move(form);
    }
    if (session_cookie_) call.headers.push_back("Cookie: " + *session_cookie_);
    HttpResult result = http_call(call);
    if (std::optional<std::string> set = result.header("Set-Cookie")) {
      session_cookie_ = set->substr(0, set->find(';'));
    }
    return result;
  }
  // Rows of the service's scans table: scan_key and report_json, by key.
  FreshDatabase::Rows stored_scans() {
    return db_.query("SELECT scan_key, report_json FROM scans ORDER BY scan_key");
  }

  FreshDatabase db_;
  TempFolder home_;
  ScopedEnv env_;
  std::optional<ChildProcess> server_;
  std::string base_url_;
  uint64_t ada_id_ = 0;
  std::optional<std::string> session_cookie_;
};

TEST_F(DesktopAccount, SignInAnalyzeUploadAndSync) {
  GitFixture repo;
  repo.write("src/core.cpp", "int f(int a) {\n  if (a) return 1;\n  return 0;\n}\n");
  repo.commit("start", 1'600'000'000);
  repo.write("src/core.cpp", "int f(int a) {\n  if (a > 1) return 2;\n  return 0;\n}\n");
  repo.commit("fix crash in f", 1'600'086'400);

  DesktopProgram desktop(home_.path() / "data");
  const std::string profile = R"({"id":)" + std::to_string(ada_id_) +
                              R"(,"email":"ada@x.org","displayName":"Ada","provider":"local",)"
                              R"("avatarUrl":null})";

  // Sign-in: the program opens the service's page in the browser, the browser signs in.
  json::Value begun = json::parse(desktop.call("auth_begin_login")).value();
  const std::string url = begun.find("url")->as_string();
  const std::string state = begun.find("state")->as_string();
  EXPECT_EQ(url, base_url_ + "/login?state=" + state);
  EXPECT_EQ(desktop.app().opened_urls(), std::vector<std::string>{url});
  EXPECT_EQ(desktop.call("auth_poll", R"({"state":")" + state + R"("})"), "null");
  EXPECT_THAT(browser(url.substr(base_url_.size())).body, HasSubstr(state));
  EXPECT_THAT(browser("/login", "email=ada%40x.org&password=correct+horse&state=" + state).body,
              HasSubstr("Continue as Ada"));
  EXPECT_EQ(desktop.call("auth_poll", R"({"state":")" + state + R"("})"), "null")
      << "nothing before the visitor confirms";
  EXPECT_THAT(browser("/login/approve", "state=" + state).body, HasSubstr("Signed in as Ada"));
  EXPECT_EQ(desktop.call("auth_poll", R"({"state":")" + state + R"("})"), profile);
  EXPECT_EQ(desktop.call("auth_current_user"), profile);

  // An analysis while signed in is uploaded before the command answers.
  desktop.call("analyze_repo", R"({"path":")" + repo.path().string() + R"("})");
  auto index = desktop::read_index(*desktop.app().handle());
  ASSERT_TRUE(index.ok());
  ASSERT_EQ(index->size(), 1u);
  const std::string analysed = index->front().id;
  auto report = desktop::load_scan(*desktop.app().handle(), analysed);
  ASSERT_TRUE(report.ok());
  const std::string report_json = json::to_json(report::report_to_value(*report));
  EXPECT_EQ(stored_scans(), (FreshDatabase::Rows{{analysed, report_json}}));

  // The sync sends only a scan the service does not hold: the held one keeps the marker it was
  // given here, the other one arrives.
  db_.exec("UPDATE scans SET report_json = 'held'");
  auto offline = desktop::save_scan(*desktop.app().handle(), *report, true);
  ASSERT_TRUE(offline.ok());
  EXPECT_EQ(desktop.call("sync_scans"), "null");
  FreshDatabase::Rows expected{{analysed, "held"}, {offline->id, report_json}};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(stored_scans(), expected);
  EXPECT_EQ(desktop.call("sync_scans"), "null");
  EXPECT_EQ(stored_scans(), expected);

  EXPECT_EQ(desktop.call("auth_logout"), "null");
  EXPECT_EQ(desktop.call("auth_current_user"), "null");
}

}  // namespace
}  // namespace quarn::test
