#include "auth/client/scan_upload.h"

#include <gtest/gtest.h>

#include <map>

#include "account_fixture.h"
#include "auth/client/session_token.h"
#include "json/read.h"

namespace quarn::auth_client {
namespace {

using test::http_answer;
using test::ReceivedRequest;

report::Report sample_report(const std::string& repo) {
  report::Report r;
  r.repo_path = repo;
  r.head_branch = "main";
  r.analyzed_commits = 12;
  r.files.push_back(report::FileMetrics{.path = "src/a.cpp", .risk_score = 71.5});
  r.files.back().pressure = {0.5, std::numeric_limits<double>::quiet_NaN()};
  return r;
}

// An in-memory scan history: entries newest first; ids without a report fail to load.
class MemoryHistory final : public ScanHistory {
 public:
  void add(const std::string& id, bool loadable = true) {
    report::Report r = sample_report("/repos/" + id);
    entries_.push_back(report::make_scan_entry(r, id, 1700000000, true));
    if (loadable) reports_[id] = r;
  }
  std::vector<report::ScanEntry> read_index() override { return entries_; }
  Result<report::Report> load_scan(const std::string& id) override {
    auto it = reports_.find(id);
    if (it == reports_.end()) return err("This scan is no longer stored.");
    return it->second;
  }

 private:
  std::vector<report::ScanEntry> entries_;
  std::map<std::string, report::Report> reports_;
};

// The keys of a JSON object in the order they are written.
std::vector<std::string> keys_in_text_order(std::string_view object_text) {
  std::vector<std::string> keys;
  auto read = json::read_whole_text(object_text, [&](json::Deserializer& d) {
    return d.read_map([&](json::Deserializer& v, std::string_view key) {
      keys.emplace_back(key);
      return v.skip_value();
    });
  });
  EXPECT_TRUE(read.ok());
  return keys;
}

class ScanUploadTest : public test::AccountFixture {
 protected:
  ScanUploadTest() { write_session_token(ctx_, "tok"); }

  // Keys answer `keys`, then the statuses in turn for the uploads (the last one repeats).
  void serve(std::string keys, std::vector<int> statuses) {
    answer([keys, statuses, n = std::make_shared<std::size_t>(0)](const ReceivedRequest& r) {
      if (r.path() == "/app/scans/keys") return http_answer(200, "OK", keys);
      int status = statuses[std::min(*n, statuses.size() - 1)];
      ++*n;
      return http_answer(status, status == 200 ? "OK" : "Whatever");
    });
  }
  std::vector<std::string> uploaded_ids() const {
    std::vector<std::string> ids;
    for (const auto& r : requests()) {
      if (r.path() != "/app/scans") continue;
      auto body = json::parse(r.body);
      EXPECT_TRUE(body.ok());
      ids.push_back(body->find("id")->as_string());
    }
    return ids;
  }

  MemoryHistory history_;
};

TEST_F(ScanUploadTest, BodyIsTheEntryPlusTheReportWithKeysInByteOrder) {
  history_.add("1700000000001");
  serve("[]", {200});
  sync_scans(ctx_, history_);
  auto uploads = requests();
  ASSERT_EQ(uploads.size(), 2u);
  const ReceivedRequest& upload = uploads[1];
  EXPECT_EQ(upload.method, "POST");
  EXPECT_EQ(upload.header("Authorization"), "Bearer tok");
  EXPECT_EQ(upload.header("Content-Type"), "application/json");
  EXPECT_EQ(keys_in_text_order(upload.body),
            (std::vector<std::string>{"analyzedCommits", "codeOnly", "durationMs", "headBranch",
                                      "id", "repoName", "repoPath", "report", "scannedAt",
                                      "summary", "topHotspots"}));
  auto body = json::parse(upload.body);
  ASSERT_TRUE(body.ok());
  std::string report_text = json::to_json(*body->find("report"));
  EXPECT_NE(upload.body.find(report_text), std::string::npos);
  EXPECT_EQ(keys_in_text_order(report_text),
            (std::vector<std::string>{"analyzedCommits", "bucketDays", "bucketStarts", "durationMs",
                                      "files", "firstCommit", "headBranch", "ignoreRules",
                                      "lastCommit", "repoPath", "summary"}));
  std::string hotspot = json::to_json(body->find("topHotspots")->as_array().at(0));
  EXPECT_EQ(keys_in_text_order(hotspot),
            (std::vector<std::string>{"path", "riskScore", "severity"}));
  EXPECT_NE(upload.body.find("\"pressure\":[0.5,null]"), std::string::npos);
}

TEST_F(ScanUploadTest, ThreeDeferredInARowStopTheSyncWithoutSummary) {
  for (const char* id : {"5", "4", "3", "2", "1"}) history_.add(id);
  serve("[]", {503});
  sync_scans(ctx_, history_);
  EXPECT_EQ(uploaded_ids(), (std::vector<std::string>{"5", "4", "3"}));
  EXPECT_EQ(diagnostics_.str(),
            "scan upload deferred: server answered 503\n"
            "scan upload deferred: server answered 503\n"
            "scan upload deferred: server answered 503\n"
            "scan sync stopped: the server is not answering\n");
}

TEST_F(ScanUploadTest, RejectedScansAreCountedAtTheEnd) {
  for (const char* id : {"4", "3", "2", "1"}) history_.add(id);
  serve("[]", {400, 400, 200});
  sync_scans(ctx_, history_);
  EXPECT_EQ(uploaded_ids().size(), 4u);
  EXPECT_EQ(diagnostics_.str(),
            "scan upload rejected: server answered 400\n"
            "scan upload rejected: server answered 400\n"
            "scan sync: 2 scan(s) the server would not accept\n");
}

TEST_F(ScanUploadTest, AnUploadInBetweenRestartsTheDeferredCount) {
  for (const char* id : {"5", "4", "3", "2", "1"}) history_.add(id);
  serve("[]", {401, 429, 201, 408, 500});
  sync_scans(ctx_, history_);
  EXPECT_EQ(uploaded_ids().size(), 5u);
  EXPECT_EQ(diagnostics_.str(),
            "scan upload deferred: server answered 401\n"
            "scan upload deferred: server answered 429\n"
            "scan upload deferred: server answered 408\n"
            "scan upload deferred: server answered 500\n");
}

TEST_F(ScanUploadTest, HeldAndUnloadableScansAreSkippedInIndexOrder) {
  history_.add("40");
  history_.add("30", /*loadable=*/false);
  history_.add("20");
  history_.add("10");
  serve(R"(["20","x"])", {200});
  sync_scans(ctx_, history_);
  EXPECT_EQ(uploaded_ids(), (std::vector<std::string>{"40", "10"}));
  EXPECT_EQ(diagnostics_.str(), "");
}

TEST_F(ScanUploadTest, UnusableKeysAnswersEndTheSyncSilently) {
  history_.add("1");
  for (const std::string keys : {R"({"keys":["1"]})", R"([1])", "[\"1\"] x"}) {
    serve(keys, {200});
    sync_scans(ctx_, history_);
  }
  answer([](const ReceivedRequest&) { return http_answer(401, "Unauthorized"); });
  sync_scans(ctx_, history_);
  EXPECT_TRUE(uploaded_ids().empty());
  EXPECT_EQ(diagnostics_.str(), "");
}

TEST_F(ScanUploadTest, WithoutATokenNothingIsSentOrWritten) {
  clear_session_token(ctx_);
  history_.add("1");
  serve("[]", {200});
  sync_scans(ctx_, history_);
  EXPECT_EQ(upload_scan(ctx_, upload_body(history_.read_index()[0], sample_report("/r"))),
            UploadOutcome::Deferred);
  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(diagnostics_.str(), "");
}

TEST_F(ScanUploadTest, SendFailuresAreDeferredAndOnlyUnusualOnesPrinted) {
  const json::Value body =
      upload_body(report::make_scan_entry(sample_report("/r"), "1", 0, true), sample_report("/r"));
  env_.set("QUARN_SERVER_URL", silent_base());
  EXPECT_EQ(upload_scan(ctx_, body), UploadOutcome::Deferred);
  EXPECT_EQ(diagnostics_.str(), "");

  env_.set("QUARN_SERVER_URL", "localhost:8465");
  EXPECT_EQ(upload_scan(ctx_, body), UploadOutcome::Deferred);
  EXPECT_EQ(diagnostics_.str(), "scan upload failed: builder error\n");

  env_.set("QUARN_SERVER_URL", base());
  serve("[]", {302});
  EXPECT_EQ(upload_scan(ctx_, body), UploadOutcome::Rejected);
}

}  // namespace
}  // namespace quarn::auth_client
