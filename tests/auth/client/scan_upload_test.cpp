/*
 * Checks how stored scans reach the account service, one at a time through upload_scan and as a
 * whole through sync_scans. A scripted answer function plays the service and an in-memory history
 * plays the stored scans, so a test sets up both sides, makes the call and compares the returned
 * status, the lines in diagnostics_ and the requests received. A sync first asks /app/scans/keys
 * which scans are held, then posts the others to /app/scans in index order. The expectations turn
 * on whether an answer counts as sent, Deferred (a later sync tries again) or Rejected, and on
 * when a run of deferrals ends the sync.
 */
#include "auth/client/scan_upload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "account_fixture.h"
#include "auth/client/session_token.h"
#include "auth/client/sign_in.h"
#include "http_client/self_signed_tls_server.h"
#include "json/read.h"
#include "process/other_user_service.h"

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
  // JSON has no NaN, so this second value is there to be written as null; the body test looks for
  // [0.5,null].
  r.files.back().pressure = {0.5, std::numeric_limits<double>::quiet_NaN()};
  return r;
}

// The upload of one scan, of sample_report("/r").
json::Value sample_upload() {
  const report::Report r = sample_report("/r");
  // The entry is made from the same report that goes in beside it, so both halves of the body
  // describe one scan.
  return upload_body(report::make_scan_entry(r, "1", 0, true), r);
}

// An in-memory scan history: entries newest first; ids without a report fail to load.
class MemoryHistory final : public ScanHistory {
 public:
  void add(const std::string& id, bool loadable = true) {
    report::Report r = sample_report("/repos/" + id);
    // Entries are appended, so a test has to add the newest scan first to keep the order the index
    // promises.
    entries_.push_back(report::make_scan_entry(r, id, 1700000000, true));
    // With loadable false the id stays in the index but has no report, which makes load_scan fail
    // for it.
    if (loadable) reports_[id] = r;
  }
  std::vector<report::ScanEntry> read_index() override { return entries_; }
  Result<report::Report> load_scan(const std::string& id) override {
    auto it = reports_.find(id);
    // This text is not only local: the sync repeats it at the end of its own error when a scan
    // cannot be read.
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
  // The reader hands over each key as it comes in the text. Every value has to be skipped to reach
  // the next key, so keys of nested objects are not collected.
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
  // Each test starts signed in, because without a stored token a sync ends before it sends
  // anything.
  ScanUploadTest() { write_session_token(ctx_, "tok"); }

  // Keys answer `keys`, then the statuses in turn for the uploads (the last one repeats).
  void serve(std::string keys, std::vector<int> statuses) {
    // The counter sits behind a shared pointer because a lambda's captured copies are const; this
    // way the count can still move on from one request to the next.
    answer([keys, statuses, n = std::make_shared<std::size_t>(0)](const ReceivedRequest& r) {
      // Asking for the keys does not use up a status, so the list lines up with the uploads alone.
      if (r.path() == "/app/scans/keys") return http_answer(200, "OK", keys);
      // The index stops at the last status: with {400, 400, 200} four uploads get 400, 400, 200,
      // 200. The list must hold at least one status, since size() - 1 wraps around for an empty
      // one.
      int status = statuses[std::min(*n, statuses.size() - 1)];
      ++*n;
      // Every status but 200, even 201, carries the reason "Whatever", which then turns up in the
      // expected errors.
      return http_answer(status, status == 200 ? "OK" : "Whatever");
    });
  }
  std::vector<std::string> uploaded_ids() const {
    std::vector<std::string> ids;
    for (const auto& r : requests()) {
      // The requests for the keys are recorded as well and have no scan in them. The list covers
      // the whole test so far, across later calls of answer and serve.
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
  EXPECT_TRUE(sync_scans(ctx_, history_).ok());
  auto uploads = requests();
  // The first request asks for the keys, so the scan itself is the second one.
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
  // The report is parsed out, written again and searched for in the raw body. It is found only if
  // the nested report was sent with the same key order and spacing that to_json gives.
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
  // The single 503 repeats for every upload. Scans 5, 4 and 3 are deferred, the third deferral
  // ends the sync, and 2 and 1 are never sent.
  serve("[]", {503});
  Status synced = sync_scans(ctx_, history_);
  ASSERT_FALSE(synced.ok());
  EXPECT_EQ(synced.error(),
            "The scan sync stopped: the account service answered 503 Whatever. A later sync tries "
            "again.");
  EXPECT_EQ(uploaded_ids(), (std::vector<std::string>{"5", "4", "3"}));
  EXPECT_EQ(diagnostics_.str(),
            "scan upload deferred: server answered 503\n"
            "scan upload deferred: server answered 503\n"
            "scan upload deferred: server answered 503\n"
            "scan sync stopped: the server is not answering\n");
}

TEST_F(ScanUploadTest, RejectedScansAreCountedAtTheEnd) {
  for (const char* id : {"4", "3", "2", "1"}) history_.add(id);
  // Scans 4 and 3 get 400, then 2 and 1 get 200. A rejection does not hold back the scans after
  // it, so all four are uploaded and the two refusals are summed up in one last line.
  serve("[]", {400, 400, 200});
  Status synced = sync_scans(ctx_, history_);
  ASSERT_FALSE(synced.ok());
  EXPECT_EQ(synced.error(),
            "2 scan(s) were not accepted: the account service answered 400 Whatever.");
  EXPECT_EQ(uploaded_ids().size(), 4u);
  EXPECT_EQ(diagnostics_.str(),
            "scan upload rejected: server answered 400\n"
            "scan upload rejected: server answered 400\n"
            "scan sync: 2 scan(s) the server would not accept\n");
}

TEST_F(ScanUploadTest, AnUploadInBetweenRestartsTheDeferredCount) {
  for (const char* id : {"5", "4", "3", "2", "1"}) history_.add(id);
  // The run of deferrals goes 1, 2, back to 0 at the 201, then 1, 2. It never reaches three, so
  // all five scans are tried, and the error quotes the last failure, the 500.
  serve("[]", {401, 429, 201, 408, 500});
  // Not stopped, but four scans did not get there: no success.
  Status synced = sync_scans(ctx_, history_);
  ASSERT_FALSE(synced.ok());
  EXPECT_EQ(synced.error(),
            "4 scan(s) were not sent now: the account service answered 500 Whatever. A later sync "
            "sends them.");
  EXPECT_EQ(uploaded_ids().size(), 5u);
  EXPECT_EQ(diagnostics_.str(),
            "scan upload deferred: server answered 401\n"
            "scan upload deferred: server answered 429\n"
            "scan upload deferred: server answered 408\n"
            "scan upload deferred: server answered 500\n");
}

// A held scan is skipped; one the history cannot read is skipped too, but the answer says so:
// the service does not hold every stored scan after such a sync.
TEST_F(ScanUploadTest, HeldAndUnloadableScansAreSkippedInIndexOrder) {
  history_.add("40");
  history_.add("30", /*loadable=*/false);
  history_.add("20");
  history_.add("10");
  // The service holds 20 and also "x", an id the history does not know, which changes nothing. Of
  // 40, 30, 20 and 10 that leaves 40 and 10 to send, as 30 has no report.
  serve(R"(["20","x"])", {200});
  Status synced = sync_scans(ctx_, history_);
  ASSERT_FALSE(synced.ok());
  EXPECT_EQ(synced.error(),
            "1 stored scan(s) could not be read and were not sent: This scan is no longer stored.");
  EXPECT_EQ(uploaded_ids(), (std::vector<std::string>{"40", "10"}));
  // The unreadable scan is told only in the returned error; no line is written for it.
  EXPECT_EQ(diagnostics_.str(), "");
}

// Another user's service on the local port is never sent the scan; the reason it gives is a
// clause, which the window and scripts/run end with their own words.
TEST_F(ScanUploadTest, AnotherUsersServiceOnTheLocalPortIsAReasonNotAnUpload) {
  const uint16_t port = test::free_loopback_port();
  test::OtherUsersService theirs(port);
  // The test needs a service that really runs as another user, which not every machine can
  // provide, so it is skipped with the reason instead of failing.
  if (!theirs.running()) GTEST_SKIP() << test::OtherUsersService::skip_reason();
  env_.set("QUARN_SERVER_URL", "http://127.0.0.1:" + std::to_string(port));
  UploadResult upload = upload_scan(ctx_, sample_upload());
  // Deferred and not Rejected: nobody has judged the scan itself, so it can still be sent once the
  // port or the address is put right.
  EXPECT_EQ(upload.outcome, UploadOutcome::Deferred);
  EXPECT_TRUE(upload.reason.starts_with("Port " + std::to_string(port) +
                                        " on this machine is taken by another user's service"))
      << upload.reason;
  EXPECT_TRUE(upload.reason.ends_with("(port and serverUrl in auth.json)")) << upload.reason;
}

// A sync that cannot learn which scans the service holds sends nothing and writes no line; its
// answer says why.
TEST_F(ScanUploadTest, UnusableKeysAnswersEndTheSyncWithTheirReason) {
  history_.add("1");
  const std::string unreadable =
      "Could not sync the scans: the account service's list of the scans it holds did not read.";
  // Three ways to be unusable: an object instead of an array, an array holding a number instead of
  // a string, and a good array with text after it.
  for (const std::string keys : {R"({"keys":["1"]})", R"([1])", "[\"1\"] x"}) {
    serve(keys, {200});
    Status synced = sync_scans(ctx_, history_);
    ASSERT_FALSE(synced.ok());
    EXPECT_EQ(synced.error(), unreadable);
  }
  // For the list of keys a 401 ends the sync at once and asks for a new sign-in, whereas a 401 for
  // a single upload only defers that scan.
  answer([](const ReceivedRequest&) { return http_answer(401, "Unauthorized"); });
  Status refused = sync_scans(ctx_, history_);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "Could not sync the scans: the account service answered 401 Unauthorized: the stored "
            "session has ended; sign in again.");
  const std::string away = silent_base();
  env_.set("QUARN_SERVER_URL", away);
  Status unreached = sync_scans(ctx_, history_);
  ASSERT_FALSE(unreached.ok());
  EXPECT_EQ(unreached.error(),
            "Could not sync the scans: the account service at " + away + " cannot be reached.");
  // One check at the end covers all five syncs above, because requests are gathered over the whole
  // test.
  EXPECT_TRUE(uploaded_ids().empty());
  EXPECT_EQ(diagnostics_.str(), "");
}

TEST_F(ScanUploadTest, WithoutATokenNothingIsSentOrWritten) {
  // The fixture's constructor has stored a token, which has to go first.
  clear_session_token(ctx_);
  history_.add("1");
  serve("[]", {200});
  // Being signed out is no failure for a sync: it reports success without even asking for the
  // keys. A single upload does say why it was not sent.
  EXPECT_TRUE(sync_scans(ctx_, history_).ok());
  EXPECT_EQ(upload_scan(ctx_, upload_body(history_.read_index()[0], sample_report("/r"))),
            (UploadResult{UploadOutcome::Deferred, "not signed in", false}));
  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(diagnostics_.str(), "");
}

TEST_F(ScanUploadTest, SendFailuresAreDeferredAndOnlyUnusualOnesPrinted) {
  const json::Value body = sample_upload();
  const std::string away = silent_base();
  env_.set("QUARN_SERVER_URL", away);
  EXPECT_EQ(upload_scan(ctx_, body),
            (UploadResult{UploadOutcome::Deferred,
                          "the account service at " + away + " cannot be reached"}));
  // A service that is merely away is an ordinary state, so the reason is returned but no line is
  // written.
  EXPECT_EQ(diagnostics_.str(), "");

  env_.set("QUARN_SERVER_URL", "localhost:8465");
  EXPECT_EQ(upload_scan(ctx_, body), (UploadResult{UploadOutcome::Deferred, "builder error"}));
  EXPECT_EQ(diagnostics_.str(), "scan upload failed: builder error\n");

  env_.set("QUARN_SERVER_URL", base());
  // The redirect names no Location, so there is nowhere to follow it to, and the 302 itself counts
  // as a refusal.
  serve("[]", {302});
  EXPECT_EQ(upload_scan(ctx_, body).outcome, UploadOutcome::Rejected);
}

// A service behind a certificate this machine does not trust is no service that is away: the
// upload, the sync and the sign-in name the certificate with the words install_update uses.
TEST_F(ScanUploadTest, AnUntrustedCertificateIsNamedOnEveryRoad) {
  test::SelfSignedTlsServer service;
  env_.set("QUARN_SERVER_URL", service.base_url());
  const std::string untrusted = ": the server's certificate was not trusted";
  const std::string upload_url = service.url("/app/scans");
  const json::Value body = sample_upload();

  UploadResult upload = upload_scan(ctx_, body);
  EXPECT_EQ(upload, (UploadResult{UploadOutcome::Deferred, "error sending request for url (" +
                                                               upload_url + ")" + untrusted}));
  history_.add("1");
  // The sync already fails at its first request, so its error names the address of the keys and
  // not that of the upload.
  Status synced = sync_scans(ctx_, history_);
  ASSERT_FALSE(synced.ok());
  const std::string keys_error =
      "error sending request for url (" + service.url("/app/scans/keys") + ")" + untrusted;
  EXPECT_EQ(synced.error(), "Could not sync the scans: " + keys_error + ".");
  // Both calls write to the same stream, so the line of the upload comes before that of the sync.
  EXPECT_EQ(diagnostics_.str(),
            "scan upload failed: " + upload.reason + "\nscan sync failed: " + keys_error + "\n");

  // The status and the sign-in take the service address from the same variable and give the bare
  // text, without the sentence a sync puts around it.
  AuthStatus status = auth_status();
  EXPECT_FALSE(status.available);
  EXPECT_EQ(status.reason,
            "error sending request for url (" + service.url("/app/status") + ")" + untrusted);
  auto begun = auth_begin_login(ctx_);
  ASSERT_FALSE(begun.ok());
  EXPECT_EQ(begun.error(), "error sending request for url (" + service.url("/app/session/begin") +
                               ")" + untrusted);
}

// 413 from the account service itself means the scan is larger than it takes; 413 from a proxy
// in front of it (an HTML page of its own, as nginx answers at its default 1 MiB) means that
// proxy's body limit is too small. Each is said apart, with what helps; both stay refused.
TEST_F(ScanUploadTest, ARefusalAsTooLargeSaysWhetherTheServiceOrAProxyRefused) {
  const json::Value body = sample_upload();
  struct Case {
    std::string answer;
    // Only a part of the expected reason, since the full proxy text also tells how much there was
    // to send.
    std::string says;
  };
  const Case cases[] = {
      {http_answer(413, "Payload Too Large",
                   "Failed to buffer the request body: length limit exceeded", {}, "text/plain"),
       "is larger than the account service accepts; fewer files in the report (topN) make it "
       "smaller"},
      {http_answer(413, "Request Entity Too Large",
                   "<html>\r\n<head><title>413 Request Entity Too Large</title></head>\r\n"
                   "<body>\r\n<center><h1>413 Request Entity Too Large</h1></center>\r\n"
                   "<hr><center>nginx/1.22.1</center>\r\n</body>\r\n</html>\r\n",
                   {}, "text/html"),
       " to send) as too large (413): raise that proxy's limit on request bodies to at least 8 "
       "MiB"},
  };
  for (const Case& c : cases) {
    // The stream keeps what earlier rounds wrote; emptying it lets each round compare exactly its
    // own line.
    diagnostics_.str("");
    answer([&](const ReceivedRequest&) { return c.answer; });
    UploadResult upload = upload_scan(ctx_, body);
    EXPECT_EQ(upload.outcome, UploadOutcome::Rejected);
    EXPECT_NE(upload.reason.find(c.says), std::string::npos) << upload.reason;
    // The two sides must agree: the reason speaks of a proxy exactly when the answer was the nginx
    // page, so neither explanation can slip into the other case.
    EXPECT_EQ(upload.reason.find("proxy") != std::string::npos,
              c.answer.find("nginx") != std::string::npos)
        << upload.reason;
    EXPECT_EQ(diagnostics_.str(),
              "scan upload rejected: server answered 413: " + upload.reason + "\n");
  }
  // A refused scan is not given up: once the proxy lets it through, the next sync sends it.
  history_.add("7");
  // A sync also asks for the keys, so the handler has to answer that path properly before it
  // refuses the upload as the proxy would.
  answer([&](const ReceivedRequest& r) {
    if (r.path() == "/app/scans/keys") return http_answer(200, "OK", "[]");
    return cases[1].answer;
  });
  EXPECT_FALSE(sync_scans(ctx_, history_).ok());
  serve("[]", {201});
  EXPECT_TRUE(sync_scans(ctx_, history_).ok());
  const std::vector<std::string> ids = uploaded_ids();
  // The scan was sent once to the refusing proxy and once more after the 201 was set up. The
  // direct uploads in the loop carry the id "1" and do not disturb this count.
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "7"), 2);
}

}  // namespace
}  // namespace quarn::auth_client
