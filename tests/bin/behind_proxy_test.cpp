// The account server program behind Debian's nginx, configured exactly as the README's "Running
// behind a reverse proxy" says: its nginx server block and auth.json are read from the README,
// with only the test's name, ports, certificate and database put in. Everything goes through
// nginx over TLS, as a browser and the desktop program would go.
#include <gmock/gmock.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "db/fresh_database.h"
#include "json/read.h"
#include "smtp/silent_server.h"
#include "temp/temp_folder.h"
#include "test_http_client.h"

namespace quarn::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

constexpr const char* kNginx = "/usr/sbin/nginx";
constexpr const char* kCurl = "/usr/bin/curl";

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first code block of `fence` ("```nginx") in the README's section on reverse proxies.
std::string readme_block(std::string_view fence) {
  const std::string readme = file_text(QUARN_README);
  const std::size_t section = readme.find("\n## Running behind a reverse proxy\n");
  if (section == std::string::npos) return {};
  const std::size_t start = readme.find("\n" + std::string(fence) + "\n", section);
  if (start == std::string::npos) return {};
  const std::size_t body = start + fence.size() + 2;
  return readme.substr(body, readme.find("\n```", body) - body + 1);
}

// `text` with `from` replaced by `to` everywhere; a test failure when `from` is not there, so
// that the README and this test cannot part ways unnoticed.
std::string put(std::string text, std::string_view from, std::string_view to) {
  bool found = false;
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
    found = true;
  }
  EXPECT_TRUE(found) << "the README's block no longer holds: " << from;
  return text;
}

// A scan upload of nearly the whole 8 MiB a route allows, its report a long list of files.
std::string large_upload(std::string_view id) {
  std::string files;
  for (int i = 0; files.size() < 8'300'000; ++i) {
    files += (i ? "," : "") + std::string(R"({"path":"src/module_)") + std::to_string(i) +
             R"(.cpp","riskScore":12.5,"severity":"low"})";
  }
  return R"({"id":")" + std::string(id) +
         R"(","repoPath":"/r","repoName":"r","headBranch":"main","scannedAt":5,)"
         R"("analyzedCommits":1,"codeOnly":false,"durationMs":2,"summary":{"critical":0,)"
         R"("high":1,"medium":2,"low":3,"trackedFiles":9},"report":{"files":[)" +
         files + "]}}";
}

class BehindNginx : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(std::system(("cd '" + dir_.string() + "' && " + kMakeCertificates).c_str()), 0)
        << file_text(dir_ / "openssl.log");
    origin_ = "https://localhost:" + std::to_string(tls_port_);

    std::string config = readme_block("```json");
    config = put(config, "mysql://quarn:PASSWORD@127.0.0.1:3306/quarn", db_.url());
    config = put(config, R"("port": 8465)", R"("port": )" + std::to_string(backend_port_));
    config = put(config, "https://accounts.example.org", origin_);
    std::ofstream(dir_ / "auth.json") << config;
    start_server();

    std::string block = readme_block("```nginx");
    block = put(block, "listen 443 ssl http2;",
                "listen 127.0.0.1:" + std::to_string(tls_port_) + " ssl http2;");
    block = put(block, "listen 80;", "listen 127.0.0.1:" + std::to_string(plain_port_) + ";");
    block = put(block, "listen [::]:443 ssl http2;", "");
    block = put(block, "listen [::]:80;", "");
    // The test's one certificate covers the site's name and its other name.
    for (const char* name : {"accounts.example.org", "www.accounts.example.org"}) {
      const std::string live = "/etc/letsencrypt/live/" + std::string(name);
      block = put(block, live + "/fullchain.pem", (dir_ / "cert.pem").string());
      block = put(block, live + "/privkey.pem", (dir_ / "key.pem").string());
    }
    block = put(block, "https://accounts.example.org$request_uri", origin_ + "$request_uri");
    block = put(block, "www.accounts.example.org", kOtherName);
    block = put(block, "server_name accounts.example.org", "server_name localhost");
    block = put(block, "server 127.0.0.1:8465;",
                "server 127.0.0.1:" + std::to_string(backend_port_) + ";");
    // Beside it, nginx as it comes: HTTP/1.0 to the service, and its read time-out of sixty
    // seconds, which a service slow to begin an answer runs into.
    block += "server {\n  listen 127.0.0.1:" + std::to_string(defaults_port_) +
             ";\n  location / {\n    proxy_pass http://127.0.0.1:" + std::to_string(backend_port_) +
             ";\n    proxy_set_header X-Forwarded-For $remote_addr;\n  }\n}\n";
    // One process of the test's own: no user to switch to, every file in the test's folder.
    const std::string d = dir_.string();
    std::ofstream(dir_ / "nginx.conf")
        << "daemon off;\nmaster_process off;\npid " << d << "/nginx.pid;\nerror_log " << d
        << "/error.log info;\nevents { worker_connections 256; }\nhttp {\n  access_log " << d
        << "/access.log;\n  client_body_temp_path " << d << "/body;\n  proxy_temp_path " << d
        << "/proxy;\n  fastcgi_temp_path " << d << "/fastcgi;\n  uwsgi_temp_path " << d
        << "/uwsgi;\n  scgi_temp_path " << d << "/scgi;\n"
        << block << "}\n";
    nginx_.emplace(
        kNginx, base_environment(),
        std::vector<std::string>{"-p", d, "-c", d + "/nginx.conf", "-e", d + "/error.log"});
    for (auto deadline = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < deadline;) {
      if (RawConnection(tls_port_).connected()) return;
      std::this_thread::sleep_for(20ms);
    }
    FAIL() << "nginx did not start: " << file_text(dir_ / "error.log");
  }
  void TearDown() override {
    if (server_) {
      server_->send_signal(SIGTERM);
      server_->wait(30s);
    }
    if (nginx_) {
      nginx_->send_signal(SIGQUIT);
      nginx_->wait(30s);
    }
  }

  void start_server() {
    server_.emplace(QUARN_SERVER_PATH,
                    base_environment({"QUARN_CONFIG=" + (dir_ / "auth.json").string()}));
    std::optional<std::string> line = server_->read_stdout_line(60s);
    ASSERT_TRUE(line) << server_->err();
  }

  // A request to nginx, as a browser on this machine (or on 127.0.0.2: another client) sends
  // it: forms come with the page's origin.
  HttpResult call(std::string method, std::string path, std::vector<std::string> headers = {},
                  std::optional<std::string> body = std::nullopt, std::string from = {}) {
    if (body && method == "POST" && path.find("/app/") != 0) {
      headers.push_back("Content-Type: application/x-www-form-urlencoded");
      headers.push_back("Origin: " + origin_);
    }
    return http_call({.method = std::move(method),
                      .url = origin_ + path,
                      .headers = std::move(headers),
                      .body = std::move(body),
                      .timeout = 60s,
                      .ca_file = (dir_ / "ca.pem").string(),
                      .from = std::move(from)});
  }
  // Copies of the scan `key` of the test's database under the keys `copies`, its report's stored
  // size included (as an upload stores it).
  void copy_scan(std::string_view key, std::initializer_list<const char*> copies) {
    for (const char* copy : copies) {
      db_.exec(std::string("INSERT INTO scans (user_id, scan_key, repo_name, repo_path, "
                           "head_branch, scanned_at, analyzed_commits, code_only, duration_ms, "
                           "critical, high, medium, low, tracked_files, report_json, created_at, "
                           "report_layout_bytes, report_layout_lines) SELECT user_id, '") +
               copy +
               "', repo_name, repo_path, head_branch, scanned_at, analyzed_commits, code_only, "
               "duration_ms, critical, high, medium, low, tracked_files, report_json, created_at, "
               "report_layout_bytes, report_layout_lines FROM scans WHERE scan_key = '" +
               std::string(key) + "'");
    }
  }
  static std::string session_of(const HttpResult& r) {
    const std::string set = r.header("Set-Cookie").value_or("");
    return set.substr(0, set.find(';'));
  }
  // A new account, signed in: its session cookie ("quarn_session=...").
  std::string registered(std::string_view email) {
    HttpResult r = call(
        "POST", "/register", {},
        "display_name=Ada&email=" + std::string(email) + "%40x.org&password=correct+horse&state=");
    EXPECT_EQ(r.status, 303) << r.error << r.body;
    return session_of(r);
  }

  // The site's other name (curl takes any name under localhost for the loopback address).
  static constexpr const char* kOtherName = "www.localhost";
  static constexpr const char* kMakeCertificates =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
      "-subj '/CN=Quarn Trovik test CA' -keyout ca-key.pem -out ca.pem "
      "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign "
      ">openssl.log 2>&1 && "
      "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=localhost "
      "-keyout key.pem -out cert.csr >>openssl.log 2>&1 && "
      "printf 'subjectAltName=DNS:localhost,DNS:www.localhost\\nextendedKeyUsage=serverAuth\\n' "
      ">cert.ext && "
      "openssl x509 -req -in cert.csr -CA ca.pem -CAkey ca-key.pem -CAcreateserial -days 2 "
      "-extfile cert.ext -out cert.pem >>openssl.log 2>&1";

  TempFolder temp_{"behind-nginx"};
  fs::path dir_ = temp_.path();
  FreshDatabase db_;
  uint16_t tls_port_ = closed_port();
  uint16_t plain_port_ = closed_port();
  uint16_t backend_port_ = closed_port();
  uint16_t defaults_port_ = closed_port();
  std::string origin_;
  std::optional<ChildProcess> server_;
  std::optional<ChildProcess> nginx_;
};

TEST_F(BehindNginx, TheReadmesRecipeServesEveryRoute) {
  // The desktop sign-in: the link names the public origin, the browser signs in over TLS with a
  // Secure cookie, confirms, and the program's poll collects a session.
  HttpResult begun = call("POST", "/app/session/begin", {}, "");
  ASSERT_EQ(begun.status, 200) << begun.error << file_text(dir_ / "error.log");
  const json::Value begin = json::parse(begun.body).value();
  const std::string state = begin.find("state")->as_string();
  EXPECT_EQ(begin.find("url")->as_string(), origin_ + "/login?state=" + state);
  EXPECT_EQ(call("GET", "/login?state=" + state).status, 200);
  registered("ada");
  HttpResult signed_in =
      call("POST", "/login", {}, "email=ada%40x.org&password=correct+horse&state=" + state);
  EXPECT_THAT(signed_in.body, HasSubstr("Continue as Ada"));
  EXPECT_THAT(signed_in.header("Set-Cookie").value_or(""), HasSubstr("; Secure"));
  const std::string browser = session_of(signed_in);
  EXPECT_THAT(call("POST", "/login/approve", {"Cookie: " + browser}, "state=" + state).body,
              HasSubstr("Signed in as Ada"));
  HttpResult handed = call("GET", "/app/session/poll?state=" + state);
  ASSERT_EQ(handed.status, 200);
  const std::string token = json::parse(handed.body).value().find("token")->as_string();

  // A scan of nearly 8 MiB is stored, and the export brings it back whole.
  HttpResult stored = call("POST", "/app/scans",
                           {"Authorization: Bearer " + token, "Content-Type: application/json"},
                           large_upload("big"));
  EXPECT_EQ(stored.status, 200) << stored.error << stored.body;
  HttpResult exported = call("GET", "/account/export", {"Cookie: " + browser});
  ASSERT_EQ(exported.status, 200) << exported.error;
  auto document = json::parse(exported.body);
  ASSERT_TRUE(document.ok()) << exported.body.size() << " bytes";
  EXPECT_THAT(exported.body, HasSubstr("src/module_1000.cpp"));

  // Two clients of nginx are two clients of the service, and what a client writes in
  // X-Forwarded-For names nobody: another's ten guesses leave this one's sign-in working.
  for (int i = 0; i < 11; ++i) {
    HttpResult guess = call("POST", "/login", {"X-Forwarded-For: 198.51.100." + std::to_string(i)},
                            "email=ada%40x.org&password=wrong&state=", "127.0.0.2");
    EXPECT_THAT(guess.body,
                HasSubstr(i < 10 ? "Email or password is incorrect." : "Too many attempts."))
        << i;
  }
  EXPECT_EQ(call("POST", "/login", {}, "email=ada%40x.org&password=correct+horse&state=").status,
            303);

  // Plain http, and the site's other name over https as over http, are sent to the one origin.
  const std::string other_name = std::string(kOtherName) + ":";
  for (const std::string& url : {"http://127.0.0.1:" + std::to_string(plain_port_) + "/login",
                                 "http://" + other_name + std::to_string(plain_port_) + "/login",
                                 "https://" + other_name + std::to_string(tls_port_) + "/login"}) {
    HttpResult moved = http_call({.url = url, .ca_file = (dir_ / "ca.pem").string()});
    EXPECT_EQ(moved.status, 301) << url << " " << moved.error;
    EXPECT_EQ(moved.header("Location"), origin_ + "/login") << url;
  }
}

// The service stopped in the middle of an export: the browser's download fails, never ends as
// a shorter file that looks whole.
TEST_F(BehindNginx, AnExportCutShortReachesTheClientAsAnError) {
  const std::string browser = registered("ada");
  const std::string token = browser.substr(browser.find('=') + 1);  // a session's token is a bearer
  ASSERT_EQ(call("POST", "/app/scans",
                 {"Authorization: Bearer " + token, "Content-Type: application/json"},
                 large_upload("big"))
                .status,
            200);
  copy_scan("big", {"a", "b", "c"});
  // Over HTTP/2, and over HTTP/1.0, which nginx cannot send in chunks: the service tells it the
  // export's length, which nginx passes on.
  for (const char* protocol : {"--http2", "--http1.0"}) {
    SCOPED_TRACE(protocol);
    if (!server_) start_server();
    const fs::path out = dir_ / "export.json";
    fs::remove(out);
    ChildProcess curl(kCurl, base_environment(),
                      {"-sS", "-N", protocol, "--cacert", (dir_ / "ca.pem").string(), "-H",
                       "Cookie: " + browser, "-o", out.string(), origin_ + "/account/export"});
    // Once the first bytes are here the export is being written: the server stops there.
    std::error_code ec;
    for (auto deadline = std::chrono::steady_clock::now() + 60s;
         std::chrono::steady_clock::now() < deadline && !(fs::file_size(out, ec) > 0 && !ec);) {
      std::this_thread::sleep_for(2ms);
    }
    server_->send_signal(SIGSTOP);
    const std::uintmax_t before_stop = fs::file_size(out, ec);
    ASSERT_GT(before_stop, 0u) << "no export arrived";
    server_->send_signal(SIGKILL);
    const std::optional<int> status = curl.wait(60s);
    server_.reset();
    EXPECT_NE(status, 0) << "curl took the cut export for a whole one: " << fs::file_size(out, ec)
                         << " bytes\n"
                         << curl.err();
    EXPECT_FALSE(json::parse(file_text(out)).ok()) << fs::file_size(out, ec) << " bytes";
  }
}

// Behind nginx as it comes (HTTP/1.0 to the service, which then needs the length first), the
// export begins at once however large the account: its length is known before any report is
// read, so nginx's read time-out is never reached, and the whole export arrives. An account that
// reaches the sixty seconds would make a slow test, so the time-out's cause is checked on a
// smaller one: the head arrives within a quarter of the whole answer's time, where an export that
// read every report before its head (to measure its length) took about half of it or more. (A
// time-out of a second in nginx stood for it before, but it also times each gap between parts,
// and a busy machine stretches some of those past a second.)
TEST_F(BehindNginx, BehindNginxsDefaultsAnExportBeginsAtOnce) {
  const std::string browser = registered("ada");
  const std::string token = browser.substr(browser.find('=') + 1);
  ASSERT_EQ(call("POST", "/app/scans",
                 {"Authorization: Bearer " + token, "Content-Type: application/json"},
                 large_upload("big"))
                .status,
            200);
  copy_scan("big", {"a", "b", "c", "d", "e"});
  using Clock = std::chrono::steady_clock;
  RawConnection to_nginx(defaults_port_);
  ASSERT_TRUE(to_nginx.send_all("GET /account/export HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " +
                                browser + "\r\nConnection: close\r\n\r\n"));
  const Clock::time_point asked = Clock::now();
  std::string head = to_nginx.read_until("\r\n\r\n", 120s);
  const Clock::time_point begun = Clock::now();
  bool closed = false;
  std::string body = to_nginx.read_all(120s, &closed);
  const Clock::time_point ended = Clock::now();
  const std::size_t head_end = head.find("\r\n\r\n");
  ASSERT_NE(head_end, std::string::npos) << head << file_text(dir_ / "error.log");
  body.insert(0, head, head_end + 4);
  head.resize(head_end + 2);
  ASSERT_THAT(head, ::testing::StartsWith("HTTP/1.1 200 "))
      << head << body.substr(0, 300) << file_text(dir_ / "error.log");
  ASSERT_TRUE(closed) << "the export did not end: " << body.size() << " bytes";
  EXPECT_THAT(head, HasSubstr("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"))
      << head;
  EXPECT_LT(begun - asked, (ended - asked) / 4)
      << "the head came after "
      << std::chrono::duration_cast<std::chrono::milliseconds>(begun - asked).count()
      << " ms of the answer's "
      << std::chrono::duration_cast<std::chrono::milliseconds>(ended - asked).count() << " ms";
  auto document = json::parse(body);
  ASSERT_TRUE(document.ok()) << body.size() << " bytes";
  EXPECT_EQ(document->find("scans")->as_array().size(), 6u);
}

}  // namespace
}  // namespace quarn::test
