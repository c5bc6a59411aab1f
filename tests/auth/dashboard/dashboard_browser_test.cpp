// The website in a real browser: the service on loopback with stored scans, Debian's chromium
// driven by check_pages.mjs (playwright-core and axe-core, installed by scripts/setup).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "auth/core/app_login.h"
#include "auth/core/password_reset.h"
#include "auth/core/sessions.h"
#include "auth/db/scan_store.h"
#include "json/read.h"
#include "json/value.h"
#include "report_text.h"
#include "service_fixture.h"

namespace quarn::test {
namespace {

// One shell word, whatever `s` holds.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class DashboardInBrowser : public ServiceTest {
 protected:
  // With mail settings, so that the overview shows its confirmation banner (nothing is sent).
  void SetUp() override {
    auth::ServiceConfig config;
    config.smtp = auth::SmtpConfig{"mail.example", 587, "u", "p", "from@example", true};
    start(std::move(config));
  }
};

TEST_F(DashboardInBrowser, PagesWorkAndLookRightAtEveryWidth) {
  const db::UserRow ada = account("ada@x.org", "password1", "Ada Lovelace");
  const std::string token = auth::issue_session(*state_, ada).value();
  const db::UserRow newcomer = account("new@x.org", "password1", "New Comer");
  const std::string newcomer_token = auth::issue_session(*state_, newcomer).value();
  // Long unbroken names, as real histories have them now and then: a file name of 255
  // characters, a function name of 300, and reasons and recommendations that name them.
  const std::string long_file = "src/" + std::string(251, 'x') + ".cpp";
  const std::string long_function = "handle" + std::string(294, 'F');
  std::vector<FileSpec> files = {
      {"src/<img src=x onerror=window.__quarnInjected=true>.rs", "critical", 81.5,
       R"~("kind":"code","lines":420,"decisions":37,"activity":[1,4,9,3,0,2],)~"
       R"~("pressure":[20,35,50,61],"testCochange":0.55,"testedChanges":4,)~"
       R"~("ownership":{"owner":"ann@example.org","share":0.7,"silentDays":240},)~"
       R"~("reasons":[{"text":"Changed 7 times"}],"recommendations":["Add tests"])~"},
      {long_file, "critical", 80.5,
       R"~("kind":"code","lines":4134,"decisions":156,"maxNesting":4,)~"
       R"~("worstFunction":{"name":")~" +
           long_function +
           R"~(","lines":237,"decisions":56},)~"
           R"~("couplings":[{"path":")~" +
           long_file +
           R"~(","together":9,"strength":0.4}],)~"
           R"~("reasons":[{"text":"Changed together with )~" +
           long_file +
           R"~( in most commits"}],)~"
           R"~("recommendations":["Split )~" +
           long_function + "() out of " + long_file + R"~("])~"}};
  // Two files in one long folder, which must not read alike however narrow their cells.
  const std::string long_folder = "src/verzeichnis_mit_einem_sehr_langen_namen/unterordner/";
  // The longest trend word, which must not be cut on a phone.
  files.push_back({long_folder + "erste_datei.rs", "high", 70.0, "", "dormant"});
  files.push_back({long_folder + "zweite_datei.rs", "high", 69.0});
  // A name with two dots, which a narrow row must not break in its extension (".test." / "tsx").
  files.push_back({"src/components/EinstellungenDialog.test.tsx", "medium", 68.0, "", "cooling"});
  for (int i = 0; i < 60; ++i)
    files.push_back({"src/deep/folder/module_" + std::to_string(i) + ".rs"});
  // The older scans scored every file lower, so the comparison lists long paths too.
  std::vector<FileSpec> older = files;
  for (FileSpec& f : older) f.score -= 12;
  // Every tile of the scan page shows.
  const std::string summary =
      R"~({"critical":1,"high":2,"medium":3,"low":4,"trackedFiles":10,"contributors":5,)~"
      R"~("bugfixCommits":6,"measuredChanges":40,"testedChanges":9,"knowledgeRiskFiles":3})~";
  const std::string report = report_text(files, summary);
  const std::string older_report = report_text(older, summary);
  for (int i = 0; i < 8; ++i) {
    records::UploadScan s;
    s.id = "scan-" + std::to_string(i);
    // A short name beside the "all files" tag (scan 2) must still read whole on narrow windows.
    s.repo_name = i % 3 == 0 ? std::string(255, 'r') : i % 3 == 1 ? "repo-1" : "git";
    s.repo_path = "/home/ada/src/" + s.repo_name;
    s.head_branch = i % 2 == 0 ? "feature/" + std::string(200, 'b') : "main";
    s.scanned_at = kStart - 3600 * i;
    // German rows run their figures together unless the columns make room for them.
    s.analyzed_commits = 12'272 + static_cast<uint32_t>(i);
    s.code_only = i != 2;
    s.duration_ms = 1200;
    s.summary = {static_cast<uint32_t>(i % 4), 3, 10, 342, 60};
    s.report = json::parse(i < 3 ? report : older_report).value();
    ASSERT_TRUE(db::store_scan(*state_->pool, ada.id, s, kStart).ok());
  }
  // Names that pretend to be other names: a right-to-left override, a left-to-right mark, a tab
  // and a line break in the repository, branch, paths, owner, author and function.
  {
    const std::string evil = "src\u200E/evil\u202Egnp.js";           // a mark in the folder too
    const std::string odd = "docs/line\\nbreak\\tand\u200Emark.md";  // JSON escapes
    const std::vector<FileSpec> spoof_files = {
        {evil, "critical", 81.0,
         R"~("kind":"code","decisions":12,"testCochange":0.2,"testedChanges":1,)~"
         R"~("worstFunction":{"name":"run\u202Etset\n","lines":40,"decisions":9},)~"
         R"~("ownership":{"owner":"Mallory\u202E <m@x.org>","share":0.8,"silentDays":3},)~"
         R"~("couplings":[{"path":")~" +
             odd +
             R"~(","together":4,"strength":0.5}],)~"
             R"~("topAuthors":[{"author":"eve\u200E\t<e@x.org>","changes":7,"share":1}])~"},
        {odd, "high", 60.0}};
    records::UploadScan s;
    s.id = "scan-spoof";
    s.repo_name = "tools\u200E";
    s.repo_path = "/home/ada/src/\u202Etools";
    s.head_branch = "fix\u202Egnp.js\tmain\n";
    s.scanned_at = kStart - 3600 * 9;
    s.analyzed_commits = 40;
    s.code_only = true;
    s.duration_ms = 800;
    s.summary = {1, 1, 0, 0, 2};
    s.report = json::parse(report_text(spoof_files, summary)).value();
    ASSERT_TRUE(db::store_scan(*state_->pool, ada.id, s, kStart).ok());
  }
  at(kStart + 30);
  // A live reset link and a desktop sign-in waiting for the browser, for their pages.
  const auth::ResetOutcome reset = auth::request_password_reset(*state_, "ada@x.org");
  ASSERT_EQ(reset.kind, auth::ResetOutcome::Kind::LinkIssued);
  const std::string app_state = auth::begin_app_login(*state_)->state;

  const std::filesystem::path shots = std::filesystem::current_path() / "dashboard-screenshots";
  std::filesystem::create_directories(shots);
  const std::string args = json::to_json(json::Object::from_members({
      {"base", base_url()},
      {"token", token},
      {"scanKey", "scan-0"},
      {"shots", shots.string()},
      {"newcomerToken", newcomer_token},
      {"spoofKey", "scan-spoof"},
      {"resetToken", reset.token},
      {"appState", app_state},
  }));
  const std::string command =
      "node " + quoted(QUARN_BROWSER_CHECK_DIR "/check_pages.mjs") + " " + quoted(args) + " 2>&1";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::array<char, 4096> buffer;
  while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
  const int status = pclose(pipe);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("pages look right"), std::string::npos) << output;
}

}  // namespace
}  // namespace quarn::test
