// The server on a loopback port, talked to by a real HTTP client. The routes here are stand-ins
// with the paths and bodies of the service's routes.
#include "auth/server/server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "auth/records/form_records.h"
#include "auth/server/client_address.h"
#include "auth/server/extract.h"
#include "auth/server/http/come_back_times.h"
#include "logs/log_lines.h"
#include "test_http_client.h"
#include "test_item.h"
#include "wait/eventually.h"

namespace quarn::http {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::http_call;
using test::HttpCall;
using test::HttpResult;
using test::RawConnection;

constexpr std::size_t kUploadLimit = 8 * 1024 * 1024;
// Larger than what the system's socket buffers take at once on either side.
constexpr std::size_t kBigAnswer = 8 * 1024 * 1024;

// `parts` parts of `part` bytes each, then the end, or a failure after the first (or, told so,
// at once). Measured, it gives its length (or that measuring failed); else it cannot tell.
class PartsStream : public BodyStream {
 public:
  enum class Measure { cannot, gives, fails };
  PartsStream(std::size_t parts, std::size_t part, bool fails = false,
              Measure measure = Measure::cannot, std::size_t fails_after = 1)
      : parts_(parts), part_(part), fails_(fails), measure_(measure), fails_after_(fails_after) {}
  Step next(std::string& out) override {
    if (fails_ && made_ == fails_after_) return Step::failed;
    out.append(part_, static_cast<char>('a' + made_ % 26));
    return ++made_ == parts_ ? Step::done : Step::more;
  }
  Result<std::optional<uint64_t>, std::string> measure() override {
    if (measure_ == Measure::fails) return err("the stand-in could not be measured");
    if (measure_ == Measure::cannot) return std::optional<uint64_t>();
    return std::optional<uint64_t>(parts_ * part_);
  }
  std::string failure() const override { return "the stand-in broke"; }

 private:
  std::size_t parts_, part_;
  bool fails_;
  Measure measure_;
  std::size_t fails_after_;
  std::size_t made_ = 0;
};

Response streamed(std::shared_ptr<BodyStream> stream) {
  Response r;
  r.headers.add("Content-Type", "application/octet-stream");
  r.stream = std::move(stream);
  return r;
}

std::shared_ptr<server::Router> stand_in_routes() {
  auto r = std::make_shared<server::Router>();
  r->get("/", [](Request&) { return html_page("<p>landing</p>"); });
  r->get("/dashboard", [](Request&) { return html_page("<p>dashboard</p>"); });
  r->post(
      "/login",
      [](Request& req) {
        auto form = server::form_record<records::LoginForm>(req);
        if (!form) return std::move(form).error();
        return html_page("signed in " + form->email);
      },
      server::BodyKind::form);
  r->get("/app/session/poll", [](Request& req) {
    auto query = server::query_record<records::LoginQuery>(req);
    if (!query) return std::move(query).error();
    return status_only(204);
  });
  r->post(
      "/app/scans",
      [](Request& req) {
        auto item = server::json_record<test::Item>(req, test::read_item);
        if (!item) return std::move(item).error();
        return status_only(200);
      },
      server::BodyKind::json, kUploadLimit);
  r->get("/scan/:key/f/:idx", [](Request& req) {
    auto key = server::path_text(req, "key");
    if (!key) return std::move(key).error();
    auto idx = server::path_index(req, "idx");
    if (!idx) return std::move(idx).error();
    return html_page(*key + "#" + std::to_string(*idx));
  });
  r->get("/releases/:file", [](Request& req) {
    auto file = server::path_text(req, "file");
    if (!file) return std::move(file).error();
    return html_page(*file);
  });
  r->get("/whoami", [](Request& req) { return plain_text(200, req.client); });
  r->get("/busy", [](Request&) {
    Response busy = plain_text(503, "busy");
    busy.headers.add("Retry-After", "5");
    return busy;
  });
  r->get("/bad-cookie", [](Request&) {
    return html_page("never sent", {{"Set-Cookie", "quarn_session=a\r\nLocation: /evil"}});
  });
  r->get(
      "/app/status", [](Request&) { return json_text(R"({"googleEnabled":false})"); },
      server::Work::quick);
  // An upload that only a caller with the token "ok" may send a body to.
  r->post(
      "/guarded", [](Request& req) { return plain_text(200, std::to_string(req.body.size())); },
      server::BodyKind::json, kUploadLimit);
  r->admit(Method::post, "/guarded", [](const Request& req) -> std::optional<Response> {
    if (req.headers.first("authorization") == "Bearer ok") return std::nullopt;
    return status_only(401);
  });
  r->get("/big/whole", [](Request&) { return plain_text(200, std::string(kBigAnswer, 'w')); });
  r->get("/big/stream", [](Request&) {
    return streamed(std::make_shared<PartsStream>(kBigAnswer / (256 * 1024), 256 * 1024));
  });
  r->get("/stream/three", [](Request&) { return streamed(std::make_shared<PartsStream>(3, 5)); });
  r->get("/stream/broken",
         [](Request&) { return streamed(std::make_shared<PartsStream>(3, 5, true)); });
  using Measure = PartsStream::Measure;
  r->get("/stream/measured", [](Request&) {
    return streamed(std::make_shared<PartsStream>(3, 5, false, Measure::gives));
  });
  r->get("/stream/measured-broken", [](Request&) {
    return streamed(std::make_shared<PartsStream>(3, 5, true, Measure::gives));
  });
  r->get("/stream/unmeasurable", [](Request&) {
    return streamed(std::make_shared<PartsStream>(3, 5, false, Measure::fails));
  });
  // The same handed on to the database's pool (Response::later), as the export and the lists
  // are.
  auto later = [](std::function<Response()> make) {
    return [make](Request&) {
      Response r;
      r.later = make;
      r.costly = Response::Costly::database;
      return r;
    };
  };
  r->get("/later/three", later([] { return streamed(std::make_shared<PartsStream>(3, 5)); }));
  r->get("/later/broken-at-once", later([] {
           return streamed(std::make_shared<PartsStream>(3, 5, true, Measure::cannot, 0));
         }));
  r->get("/later/broken",
         later([] { return streamed(std::make_shared<PartsStream>(3, 5, true, Measure::gives)); }));
  r->get("/later/measured", later([] {
           return streamed(std::make_shared<PartsStream>(3, 5, false, Measure::gives));
         }));
  return r;
}

class ServerTest : public ::testing::Test {
 protected:
  void start(server::ServeOptions options = {},
             std::shared_ptr<server::Router> router = stand_in_routes()) {
    server_.reset();  // (its acceptor goes before the runtime it was made on)
    auto runtime = server::Runtime::create();
    ASSERT_TRUE(runtime.ok()) << runtime.error();
    runtime_ = std::move(runtime).value();
    auto listener = server::bind_listener(*runtime_, "127.0.0.1", 0);
    ASSERT_TRUE(listener.ok()) << listener.error();
    port_ = listener->port();
    ASSERT_NE(port_, 0);
    server_.emplace(
        server::serve(*runtime_, std::move(listener).value(), std::move(router), options));
  }
  void SetUp() override { start(); }
  void TearDown() override { runtime_->shutdown(); }

  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  HttpResult get(std::string_view path) { return http_call({.url = url(path)}); }
  HttpResult post(std::string_view path, std::string type, std::string body,
                  std::vector<std::string> extra = {}) {
    extra.push_back("Content-Type: " + type);
    return http_call({.method = "POST", .url = url(path), .headers = extra, .body = body});
  }

  std::unique_ptr<server::Runtime> runtime_;
  std::optional<server::Server> server_;
  uint16_t port_ = 0;
};

TEST_F(ServerTest, MethodsAndPaths) {
  HttpResult wrong = post("/dashboard", "application/x-www-form-urlencoded", "a=1");
  EXPECT_EQ(wrong.status, 405);
  EXPECT_EQ(wrong.header("Allow"), "GET, HEAD");
  EXPECT_EQ(wrong.body, "");
  EXPECT_EQ(get("/app/scans").header("Allow"), "POST");

  for (const char* path : {"/dashboard/", "/Dashboard", "/nowhere", "/scan/x/f"}) {
    HttpResult r = get(path);
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_EQ(r.body, "") << path;
  }

  HttpResult page = get("/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
  HttpResult head = http_call({.method = "HEAD", .url = url("/")});
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(head.header("Content-Length"), std::to_string(page.body.size()));
}

TEST_F(ServerTest, RefusalsOfUnreadableInput) {
  HttpResult poll = get("/app/session/poll?state=a&state=b");
  EXPECT_EQ(poll.status, 400);
  EXPECT_EQ(poll.body, "Failed to deserialize query string: duplicate field `state`");
  EXPECT_EQ(poll.header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(get("/app/session/poll?state=a&other=1").status, 204);

  HttpResult index = get("/scan/x/f/-1");
  EXPECT_EQ(index.status, 400);
  EXPECT_TRUE(index.body.starts_with("Invalid URL: ")) << index.body;
  HttpResult file = get("/scan/a%20b/f/2");
  EXPECT_EQ(file.body, "a b#2");

  HttpResult release = get("/releases/%FF");
  EXPECT_EQ(release.status, 400);
  EXPECT_TRUE(release.body.starts_with("Invalid URL: ")) << release.body;
  EXPECT_EQ(get("/releases/setup%201.0.exe").body, "setup 1.0.exe");

  HttpResult login_as_json = post("/login", "application/json", R"({"email":"a"})");
  EXPECT_EQ(login_as_json.status, 415);
  EXPECT_EQ(login_as_json.body,
            "Form requests must have `Content-Type: application/x-www-form-urlencoded`");
  HttpResult login =
      post("/login", "application/x-www-form-urlencoded", "email=a%40b&password=x&state=");
  EXPECT_EQ(login.body, "signed in a@b");
  HttpResult short_form = post("/login", "application/x-www-form-urlencoded", "email=a");
  EXPECT_EQ(short_form.status, 422);
  EXPECT_EQ(short_form.body, "Failed to deserialize form body: missing field `password`");

  HttpResult upload_as_form = post("/app/scans", "application/x-www-form-urlencoded", "{}");
  EXPECT_EQ(upload_as_form.status, 415);
  EXPECT_EQ(upload_as_form.body, "Expected request with `Content-Type: application/json`");
  EXPECT_EQ(post("/app/scans", "application/json", R"({"name":"x","count":1})").status, 200);
  EXPECT_EQ(post("/app/scans", "application/json", R"({"name":"x",)").status, 400);
  EXPECT_EQ(post("/app/scans", "application/json", R"({"name":"x"})").status, 422);
}

std::string json_item_of_size(std::size_t size) {
  std::string head = R"({"name":")", tail = R"(","count":1})";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

TEST_F(ServerTest, BodyLimits) {
  const std::string too_long = "Failed to buffer the request body: length limit exceeded";
  // With and without "Expect: 100-continue": without it the body is already on its way.
  for (std::vector<std::string> expect : {std::vector<std::string>{}, {"Expect:"}}) {
    HttpResult big =
        post("/app/scans", "application/json", json_item_of_size(kUploadLimit + 1), expect);
    EXPECT_EQ(big.status, 413) << big.error;
    EXPECT_EQ(big.body, too_long);
    HttpResult exact =
        post("/app/scans", "application/json", json_item_of_size(kUploadLimit), expect);
    EXPECT_EQ(exact.status, 200) << exact.body;
  }
  HttpResult form = post("/login", "application/x-www-form-urlencoded",
                         "email=" + std::string(server::kDefaultBodyLimit + 1 - 6, 'a'));
  EXPECT_EQ(form.status, 413);
  EXPECT_EQ(form.body, too_long);

  // A chunked body has no length up front: the limit stops it while it is read.
  HttpResult chunked = post("/app/scans", "application/json", json_item_of_size(kUploadLimit + 10),
                            {"Transfer-Encoding: chunked"});
  EXPECT_EQ(chunked.status, 413);
  EXPECT_EQ(chunked.body, too_long);
}

// A body is taken partly from the bytes that came with its head and partly from the socket; the
// bytes after it belong to the next request.
TEST_F(ServerTest, BodiesOfPipelinedRequestsStayApart) {
  auto login = [](std::string email, std::string extra = {}) {
    std::string body = "email=" + email + "&password=x&state=";
    return "POST /login HTTP/1.1\r\nHost: x\r\nContent-Type: "
           "application/x-www-form-urlencoded\r\n" +
           extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  RawConnection raw(port_);
  ASSERT_TRUE(raw.connected());
  // The third body arrives in two parts: the first with its head, the rest only once the server
  // has read that head and waits for the body (it says so with 100 Continue).
  const std::string third = login("third", "Expect: 100-continue\r\n");
  const std::size_t cut = third.find("\r\n\r\n") + 4 + 10;
  raw.send_all(login("first") + login("second") + third.substr(0, cut));
  std::string answers = raw.read_until("HTTP/1.1 100 Continue\r\n\r\n", 5s);
  ASSERT_NE(answers.find("HTTP/1.1 100 Continue"), std::string::npos) << answers;
  raw.send_all(third.substr(cut) + "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  answers += raw.read_all(5s);
  std::size_t first = answers.find("signed in first");
  std::size_t second = answers.find("signed in second");
  std::size_t go_on = answers.find("100 Continue");
  std::size_t third_answer = answers.find("signed in third");
  std::size_t landing = answers.find("<p>landing</p>");
  ASSERT_NE(landing, std::string::npos) << answers;
  EXPECT_TRUE(first < second && second < go_on && go_on < third_answer && third_answer < landing)
      << answers;
}

TEST_F(ServerTest, KeepAliveReusesTheConnection) {
  test::HttpClient client;
  EXPECT_EQ(client.call({.url = url("/")}).new_connections, 1);
  HttpResult second = client.call({.url = url("/dashboard")});
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(second.new_connections, 0);
  HttpResult refused = client.call({.method = "POST", .url = url("/dashboard")});
  EXPECT_EQ(refused.status, 405);
  EXPECT_EQ(client.call({.url = url("/")}).new_connections, 0);
}

TEST_F(ServerTest, WithoutATrustedProxyTheClientIsThePeer) {
  HttpResult r = http_call({.url = url("/whoami"), .headers = {"X-Forwarded-For: 203.0.113.5"}});
  EXPECT_EQ(r.body, "127.0.0.1");
  RawConnection other(port_, {.from = "127.0.0.2"});
  other.send_all("GET /whoami HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: bogus\r\n\r\n");
  EXPECT_TRUE(other.read_until("127.0.0.2", 5s).ends_with("\r\n\r\n127.0.0.2"));
}

// What a request's client is, as the server tells clients apart, for every form a proxy writes
// its last X-Forwarded-For entry in; an entry that is no address is refused, never a client of
// its own.
TEST_F(ServerTest, ForwardedAddressesAsProxiesWriteThem) {
  auto router = stand_in_routes();
  router->key_clients({.proxies = server::loopback_and_private_networks()});
  start({}, router);
  const struct {
    const char* forwarded;
    const char* client;  // none: 400
  } cases[] = {
      {"10.30.0.1", "10.30.0.1"},
      {"10.30.0.1:1000", "10.30.0.1"},
      {"198.51.100.1, 10.30.0.1:1011", "10.30.0.1"},
      {"[2001:db8:5::1]:1000", "2001:db8:5::/64"},
      {"[2001:db8:6::1]", "2001:db8:6::/64"},
      {"2001:db8:6::ffff", "2001:db8:6::/64"},
      {"fe80::1%eth0", "fe80::/64"},
      {"[fe80::1%25eth0]:443", "fe80::/64"},
      {"::ffff:203.0.113.4", "203.0.113.4"},
      {"[::ffff:203.0.113.4]:80", "203.0.113.4"},
      {"  ", "127.0.0.1"},           // blank: as if absent
      {"010.030.000.000", nullptr},  // octal to some readers, decimal to others
      {"10.30.0.1:", nullptr},
      {"10.30.0.1:http", nullptr},
      {"[10.30.0.1]", nullptr},
      {"[2001:db8::1]x", nullptr},
      {"10.30.0.1%eth0", nullptr},
      {"unknown", nullptr},
      {"_hidden", nullptr},
      {"198.51.100.1, ", "127.0.0.1"},  // the proxy wrote nothing: the proxy's own key
  };
  for (const auto& c : cases) {
    RawConnection raw(port_);
    raw.send_all(std::string("GET /whoami HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: ") + c.forwarded +
                 "\r\nConnection: close\r\n\r\n");
    const std::string answer = raw.read_all(5s);
    if (c.client) {
      EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 ")) << c.forwarded << "\n" << answer;
      EXPECT_TRUE(answer.ends_with(std::string("\r\n\r\n") + c.client)) << c.forwarded << answer;
    } else {
      EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 ")) << c.forwarded << "\n" << answer;
    }
  }
}

// A proxy named in the settings is believed, and only that one: another host of the same
// private network that reaches the service directly is its own client, whatever it writes.
TEST_F(ServerTest, OnlyTheNamedProxyIsBelieved) {
  auto router = stand_in_routes();
  router->key_clients({.proxies = {*IpNetwork::parse("127.0.0.2")}});
  start({}, router);
  auto whoami_from = [&](const char* from) {
    RawConnection raw(port_, {.from = from});
    raw.send_all(
        "GET /whoami HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 203.0.113.5\r\n"
        "Connection: close\r\n\r\n");
    const std::string answer = raw.read_all(5s);
    return answer.substr(answer.find("\r\n\r\n") + 4);
  };
  EXPECT_EQ(whoami_from("127.0.0.2"), "203.0.113.5");
  EXPECT_EQ(whoami_from("127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(whoami_from("127.0.0.3"), "127.0.0.3");
}

TEST_F(ServerTest, InvalidHeaderFromHandlerBecomes500) {
  HttpResult r = get("/bad-cookie");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "failed to parse header value");
  EXPECT_EQ(r.header("Location"), std::nullopt);
  EXPECT_EQ(r.header("Set-Cookie"), std::nullopt);
}

TEST_F(ServerTest, OversizedAndMalformedHeadsAreRefused) {
  RawConnection big(port_);
  ASSERT_TRUE(big.connected());
  std::string request =
      "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(100 * 1024, 'a') + "\r\n\r\n";
  big.send_all(request);  // the server may stop reading half-way
  EXPECT_TRUE(big.read_all(5s).starts_with("HTTP/1.1 431 ")) << "100 KB of headers";

  RawConnection long_line(port_);
  long_line.send_all("GET /" + std::string(20 * 1024, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(long_line.read_all(5s).starts_with("HTTP/1.1 414 ")) << "a 20 KB request line";

  RawConnection garbage(port_);
  garbage.send_all("NOT HTTP AT ALL\r\n\r\n");
  EXPECT_TRUE(garbage.read_all(5s).starts_with("HTTP/1.1 400 "));

  RawConnection bad_chunks(port_);
  bad_chunks.send_all(
      "POST /login HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Transfer-Encoding: chunked\r\n\r\nzz\r\nemail=a\r\n0\r\n\r\n");
  std::string answer = bad_chunks.read_all(5s);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 ")) << answer;
  EXPECT_NE(answer.find("\r\n\r\nFailed to buffer the request body: "), std::string::npos)
      << answer;

  EXPECT_EQ(get("/").status, 200) << "the server still serves";
}

// The parser takes a chunk's size line and the trailer only whole, holding what has arrived of
// them meanwhile: a line that never ends is refused once it is longer than a head may be, not
// kept growing at the client's speed until the body's pace runs out.
TEST_F(ServerTest, EndlessChunkLinesAreRefused) {
  const std::string head =
      "POST /login HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Transfer-Encoding: chunked\r\n\r\n";
  const std::string endless(1024 * 1024, 'a');
  struct Case {
    const char* what;
    std::string start;
  };
  for (const Case& c : {Case{"chunk extension", "1;"}, Case{"chunk size", "1"},
                        Case{"trailer field", "1\r\ne\r\n0\r\nX-Trailer: "},
                        Case{"trailer of many fields", "0\r\nX-A: 1\r\n"}}) {
    RawConnection raw(port_);
    ASSERT_TRUE(raw.connected());
    std::string rest = c.start;
    // Many short fields hold no long line, yet the trailer never ends.
    if (c.start.ends_with("1\r\n")) {
      for (int i = 0; rest.size() < endless.size(); ++i)
        rest += "X-" + std::to_string(i) + ": 1\r\n";
    } else {
      rest += endless;
    }
    raw.send_all(head + rest);  // the server may stop reading half-way
    bool closed = false;
    std::string answer = raw.read_all(5s, &closed);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 ")) << c.what << ": " << answer;
    EXPECT_TRUE(
        answer.ends_with("Failed to buffer the request body: chunk header or trailer too long"))
        << c.what << ": " << answer;
    EXPECT_TRUE(closed) << c.what;
  }
  EXPECT_EQ(get("/").status, 200) << "the server still serves";
}

// Framing that a proxy in front of the service may read differently: each head is followed by a
// second request, which a reader that takes the framing one way sees as the body and a reader
// that takes it the other way runs as a request of its own. The server must answer once and
// close, and never run the second request.
TEST_F(ServerTest, AmbiguousFramingIsRefusedAndClosed) {
  const std::string hidden = "GET /dashboard HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
  const std::string post11 = "POST /login HTTP/1.1\r\nHost: x\r\n" + form;
  struct Case {
    const char* what;
    std::string head;
    const char* status_line;
    // Put an empty chunked body first where the framing would otherwise be read as chunked.
    bool empty_chunked_body = false;
  };
  const std::vector<Case> cases = {
      {"last coding gzip", post11 + "Transfer-Encoding: gzip\r\n", "HTTP/1.1 400 "},
      {"coding xchunked", post11 + "Transfer-Encoding: xchunked\r\n", "HTTP/1.1 400 "},
      {"chunked then identity", post11 + "Transfer-Encoding: chunked, identity\r\n",
       "HTTP/1.1 400 "},
      {"chunked twice", post11 + "Transfer-Encoding: chunked, chunked\r\n", "HTTP/1.1 400 "},
      {"chunked, then identity on a second line",
       post11 + "Transfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n", "HTTP/1.1 400 "},
      {"gzip with a length", post11 + "Transfer-Encoding: gzip\r\nContent-Length: 0\r\n",
       "HTTP/1.1 400 "},
      {"chunked on HTTP/1.0",
       "POST /login HTTP/1.0\r\nHost: x\r\nConnection: keep-alive\r\n" + form +
           "Transfer-Encoding: chunked\r\n",
       "HTTP/1.0 400 ", true},
      {"no Host", "GET / HTTP/1.1\r\n", "HTTP/1.1 400 "},
      {"two Host lines", "GET / HTTP/1.1\r\nHost: x\r\nHost: y\r\n", "HTTP/1.1 400 "},
      {"a coding we cannot undo before chunked", post11 + "Transfer-Encoding: gzip, chunked\r\n",
       "HTTP/1.1 501 ", true},
  };
  for (const Case& c : cases) {
    RawConnection raw(port_);
    ASSERT_TRUE(raw.connected());
    raw.send_all(c.head + "\r\n" + (c.empty_chunked_body ? "0\r\n\r\n" : "") + hidden);
    bool closed = false;
    std::string answer = raw.read_all(5s, &closed);
    EXPECT_TRUE(answer.starts_with(c.status_line)) << c.what << ": " << answer;
    EXPECT_EQ(answer.find("HTTP/", 1), std::string::npos) << c.what << ": one answer only\n"
                                                          << answer;
    EXPECT_TRUE(closed) << c.what;
  }

  // Sound framing keeps working: HTTP/1.0 needs no Host, and a chunked body on HTTP/1.1 is
  // read and the next request on the connection is served.
  RawConnection old(port_);
  old.send_all("GET / HTTP/1.0\r\n\r\n");
  EXPECT_TRUE(old.read_all(5s).starts_with("HTTP/1.0 200 "));
  RawConnection chunked(port_);
  chunked.send_all(post11 + "Transfer-Encoding: Chunked\r\n\r\n" +
                   "19\r\nemail=a%40b&password=x&st\r\n4\r\nate=\r\n0\r\n\r\n" +
                   "GET /dashboard HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  std::string both = chunked.read_all(5s);
  EXPECT_NE(both.find("signed in a@b"), std::string::npos) << both;
  EXPECT_NE(both.find("<p>dashboard</p>"), std::string::npos) << both;
}

TEST_F(ServerTest, IdleConnectionsDoNotHoldTheServer) {
  // Here all from one client, which may then hold that many.
  start({.connections_per_client = 1000});
  test::raise_open_file_limit();
  std::vector<RawConnection> idle;
  for (int i = 0; i < 500; ++i) {
    idle.emplace_back(port_);
    ASSERT_TRUE(idle.back().connected()) << i;
  }
  HttpResult r = http_call({.url = url("/app/status"), .timeout = 1s});
  EXPECT_EQ(r.status, 200) << r.error;
  EXPECT_EQ(r.body, R"({"googleEnabled":false})");
}

// A header line folded onto the next (obs-fold) would be joined by the parser, also in
// Transfer-Encoding, where a proxy in front may read it otherwise: refused, and the connection
// closed before the second request can run.
TEST_F(ServerTest, FoldedHeaderLinesAreRefusedAndClosed) {
  const std::string hidden = "GET /dashboard HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
  const struct {
    const char* what;
    std::string head;
  } cases[] = {
      {"folded with a space", "GET / HTTP/1.1\r\nHost: x\r\nX-Note: a\r\n b\r\n"},
      {"folded with a tab", "GET / HTTP/1.1\r\nX-Note: a\r\n\tb\r\nHost: x\r\n"},
      {"folded Transfer-Encoding",
       "POST /login HTTP/1.1\r\nHost: x\r\n" + form + "Transfer-Encoding: gzip,\r\n chunked\r\n"},
      {"a folded line in a later head on the connection",
       "GET / HTTP/1.1\r\nHost: x\r\n\r\nGET / HTTP/1.1\r\nHost: x\r\nX-Note: a\r\n b\r\n"},
  };
  for (const auto& c : cases) {
    RawConnection raw(port_);
    ASSERT_TRUE(raw.connected());
    raw.send_all(c.head + "\r\n" + hidden);
    bool closed = false;
    std::string answer = raw.read_all(5s, &closed);
    std::size_t refusal = answer.find("HTTP/1.1 400 ");
    EXPECT_NE(refusal, std::string::npos) << c.what << ": " << answer;
    EXPECT_EQ(answer.find("HTTP/", refusal + 1), std::string::npos) << c.what << ": " << answer;
    EXPECT_EQ(answer.find("<p>dashboard</p>"), std::string::npos) << c.what;
    EXPECT_TRUE(closed) << c.what;
  }
}

// Every answer carries a Date; a 204 carries no Content-Length (it has no body), and the
// connection goes on after it.
TEST_F(ServerTest, AnswersCarryADateAndA204NoLength) {
  RawConnection raw(port_);
  raw.send_all(
      "GET /app/session/poll HTTP/1.1\r\nHost: x\r\n\r\n"
      "GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n"
      "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  const std::string answers = raw.read_all(5s);
  const std::size_t second = answers.find("HTTP/1.1 404 ");
  const std::size_t third = answers.find("HTTP/1.1 200 ");
  ASSERT_TRUE(answers.starts_with("HTTP/1.1 204 ")) << answers;
  ASSERT_TRUE(second != std::string::npos && third != std::string::npos && second < third)
      << answers;
  const std::string no_content = answers.substr(0, second);
  EXPECT_EQ(no_content.find("Content-Length"), std::string::npos) << no_content;
  EXPECT_TRUE(no_content.ends_with("\r\n\r\n")) << no_content;
  // An IMF-fixdate: it reads as one and is written back the same.
  auto has_date = [](const std::string& answer) {
    const std::size_t at = answer.find("\r\nDate: ");
    if (at == std::string::npos) return false;
    const std::string value = answer.substr(at + 8, answer.find("\r\n", at + 8) - at - 8);
    std::tm tm{};
    const char* end = strptime(value.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return end && *end == '\0' && http_date(timegm(&tm)) == value;
  };
  for (const std::string& answer :
       {no_content, answers.substr(second, third - second), answers.substr(third)}) {
    EXPECT_TRUE(has_date(answer)) << answer;
  }
  EXPECT_NE(answers.find("Content-Length: 0\r\n", second), std::string::npos) << "the 404";
}

// A form of more fields than any of the service's has is refused as soon as the fields that have
// arrived are too many: the server neither waits for nor keeps the rest.
TEST_F(ServerTest, FormsAndQueriesOfTooManyFieldsAreRefused) {
  auto fields = [](int n) {
    std::string text = "email=a&password=x&state=";
    for (int i = 3; i < n; ++i) text += "&f" + std::to_string(i) + "=1";
    return text;
  };
  EXPECT_EQ(post("/login", "application/x-www-form-urlencoded", fields(64)).body, "signed in a");
  HttpResult many = post("/login", "application/x-www-form-urlencoded", fields(65));
  EXPECT_EQ(many.status, 422);
  EXPECT_EQ(many.body, "Failed to deserialize form body: more than 64 fields");
  // Empty pieces are no fields.
  EXPECT_EQ(post("/login", "application/x-www-form-urlencoded", fields(64) + "&&&&").status, 200);

  std::string query = "/app/session/poll?state=a";
  for (int i = 1; i < 65; ++i) query += "&q" + std::to_string(i) + "=1";
  HttpResult poll = get(query);
  EXPECT_EQ(poll.status, 400);
  EXPECT_EQ(poll.body, "Failed to deserialize query string: more than 64 fields");

  for (bool chunked : {false, true}) {
    RawConnection raw(port_);
    std::string head =
        "POST /login HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n";
    const std::string part = fields(100);
    if (chunked) {
      char size[16];
      std::snprintf(size, sizeof size, "%zx", part.size());
      raw.send_all(head + "Transfer-Encoding: chunked\r\n\r\n" + size + "\r\n" + part + "\r\n");
    } else {
      raw.send_all(head + "Content-Length: 2000000\r\n\r\n" + part);
    }
    // The rest of the body never comes: the answer comes all the same.
    bool closed = false;
    std::string answer = raw.read_all(5s, &closed);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 422 ")) << chunked << answer;
    EXPECT_TRUE(answer.ends_with("Failed to deserialize form body: more than 64 fields")) << answer;
    EXPECT_TRUE(closed) << chunked;
  }
}

class ServerTimeoutTest : public ServerTest {
 protected:
  void SetUp() override { start({.header_timeout = 300ms, .body_grace = 300ms}); }
};

TEST_F(ServerTimeoutTest, SlowClientsAreDropped) {
  RawConnection silent(port_);
  EXPECT_TRUE(silent.closed_by_peer_within(3s)) << "a connection that never sends a head";

  RawConnection trickle(port_);
  trickle.send_all("GET / HTTP/1.1\r\nHost: x\r\n");
  EXPECT_TRUE(trickle.closed_by_peer_within(3s)) << "a head that never ends";

  RawConnection short_body(port_);
  short_body.send_all(
      "POST /login HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 100\r\n\r\nemail=");
  EXPECT_TRUE(short_body.closed_by_peer_within(3s)) << "a body that never arrives";

  EXPECT_EQ(get("/").status, 200);
}

TEST(ServerWithoutPeers, EveryClientIsLocal) {
  auto runtime = server::Runtime::create().value();
  auto listener = server::bind_listener(*runtime, "127.0.0.1", 0).value();
  uint16_t port = listener.port();
  server::serve(*runtime, std::move(listener), stand_in_routes(), {.peer_addresses = false});
  HttpResult r = http_call({.url = "http://127.0.0.1:" + std::to_string(port) + "/whoami",
                            .headers = {"X-Forwarded-For: 203.0.113.5"}});
  EXPECT_EQ(r.body, "local");
}

TEST(ServerListener, RefusesAPortInUseAndABadAddress) {
  auto runtime = server::Runtime::create().value();
  auto first = server::bind_listener(*runtime, "127.0.0.1", 0).value();
  auto second = server::bind_listener(*runtime, "127.0.0.1", first.port());
  EXPECT_FALSE(second.ok());
  EXPECT_FALSE(server::bind_listener(*runtime, "localhost", 0).ok());
  auto v6 = server::bind_listener(*runtime, "::1", 0);
  if (v6.ok()) {
    EXPECT_NE(v6->port(), 0);
  }
}

class ServerBudgetTest : public ServerTest {
 protected:
  void SetUp() override { start({.body_budget = budget_}); }
  std::shared_ptr<BodyBudget> budget_ = std::make_shared<BodyBudget>(64 * 1024);
};

// A body holds memory only for the bytes that have arrived, and all bodies together no more than
// the server's budget: a body that does not fit waits for room; one that could never fit is
// refused at once.
TEST_F(ServerBudgetTest, BodiesHoldWhatArrivedWithinTheBudget) {
  const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
  // Heads that each announce almost the whole budget and send nothing of it: each is read (100
  // Continue says so), and nothing is held for them.
  std::vector<RawConnection> announced;
  for (int i = 0; i < 50; ++i) {
    announced.emplace_back(port_);
    announced.back().send_all(
        "POST /app/scans HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
        "Expect: 100-continue\r\nContent-Length: 60000\r\n\r\n");
  }
  for (RawConnection& c : announced) {
    ASSERT_NE(c.read_until("100 Continue\r\n\r\n", 5s).find("100 Continue"), std::string::npos);
  }
  EXPECT_EQ(budget_->held(), 0u);

  // 40 KiB of a body that stalls there holds 40 KiB.
  std::optional<RawConnection> stalled(std::in_place, port_);
  const std::string part = "email=" + std::string(40 * 1024 - 6, 'a');
  stalled->send_all("POST /login HTTP/1.1\r\nHost: x\r\n" + form + "Content-Length: 60000\r\n\r\n" +
                    part);
  ASSERT_TRUE(eventually([&] { return budget_->held() == part.size(); })) << budget_->held();

  // 30 KiB more do not fit beside it: they wait for room, and all bodies together stay within
  // the budget.
  const std::string whole = "email=" + std::string(30 * 1024, 'b') + "&password=x&state=";
  std::optional<HttpResult> accepted;
  std::thread waiting(
      [&] { accepted = post("/login", "application/x-www-form-urlencoded", whole); });
  std::this_thread::sleep_for(300ms);
  EXPECT_LE(budget_->held(), budget_->limit());
  EXPECT_FALSE(accepted) << "answered while no room was free";

  // Once the stalled body's client has gone, its bytes are given back, and the waiting body
  // takes them.
  stalled.reset();
  waiting.join();
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->status, 200);
  EXPECT_TRUE(accepted->body.starts_with("signed in b")) << accepted->body.substr(0, 40);
  EXPECT_EQ(budget_->held(), 0u) << "an answered body holds nothing";

  // A form's parsed fields are a second copy of its body, counted too: 40 KiB of body fit, not
  // twice that.
  const std::string larger = "email=" + std::string(40 * 1024, 'c') + "&password=x&state=";
  EXPECT_EQ(post("/login", "application/x-www-form-urlencoded", larger).status, 503);
  EXPECT_EQ(budget_->held(), 0u);
}

// Routes that only read files run apart from the workers, which may all be waiting for the
// database.
TEST(ServerPools, FileRoutesAnswerWhileEveryWorkerWaits) {
  auto runtime = server::Runtime::create({.io_threads = 1, .worker_threads = 2}).value();
  std::mutex m;
  std::condition_variable changed;
  int holding = 0;
  bool released = false;
  auto router = std::make_shared<server::Router>();
  router->get("/hold", [&](Request&) {
    std::unique_lock lock(m);
    ++holding;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
    return status_only(200);
  });
  router->get(
      "/updates/:target", [](Request&) { return status_only(204); }, server::Work::files);
  // Clients of two networks behind a local proxy: the workers are shared out among them.
  router->key_clients({.proxies = server::loopback_and_private_networks()});
  auto listener = server::bind_listener(*runtime, "127.0.0.1", 0).value();
  const std::string base = "http://127.0.0.1:" + std::to_string(listener.port());
  server::serve(*runtime, std::move(listener), router);

  std::vector<std::thread> held;
  for (int i = 0; i < 3; ++i) {
    held.emplace_back([&, i] {
      http_call({.url = base + "/hold",
                 .headers = {"X-Forwarded-For: 198.51." + std::to_string(100 + i) + ".1"}});
    });
  }
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return holding == 2; }));
  }
  HttpResult update = http_call({.url = base + "/updates/linux-x86_64"});
  EXPECT_EQ(update.status, 204) << update.error;
  {
    std::lock_guard lock(m);
    released = true;
  }
  changed.notify_all();
  for (std::thread& t : held) t.join();
  runtime->shutdown();
}

// Whatever the head alone decides is answered before a byte of the body is taken: the client is
// never told to go on ("100 Continue") with a body that would be refused.
TEST_F(ServerTest, RefusalsTheHeadDecidesComeBeforeTheBody) {
  const std::string json = "Content-Type: application/json\r\n";
  const struct {
    const char* what;
    std::string head;
    const char* status_line;
  } cases[] = {
      {"no token for an upload",
       "POST /guarded HTTP/1.1\r\nHost: x\r\n" + json + "Content-Length: 8388607\r\n",
       "HTTP/1.1 401 "},
      {"a wrong token",
       "POST /guarded HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer no\r\n" + json +
           "Content-Length: 100\r\n",
       "HTTP/1.1 401 "},
      {"a body over the route's limit",
       "POST /guarded HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer ok\r\n" + json +
           "Content-Length: 8388609\r\n",
       "HTTP/1.1 413 "},
      {"the wrong type",
       "POST /guarded HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer ok\r\n"
       "Content-Type: text/plain\r\nContent-Length: 100\r\n",
       "HTTP/1.1 415 "},
      {"a form over the limit",
       "POST /login HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
       "Content-Length: 2097153\r\n",
       "HTTP/1.1 413 "},
  };
  for (const auto& c : cases) {
    RawConnection raw(port_);
    raw.send_all(c.head + "Expect: 100-continue\r\n\r\n");
    bool closed = false;
    const std::string answer = raw.read_all(5s, &closed);
    EXPECT_TRUE(answer.starts_with(c.status_line)) << c.what << ": " << answer;
    EXPECT_EQ(answer.find("100 Continue"), std::string::npos) << c.what << ": " << answer;
    EXPECT_TRUE(closed) << c.what << ": the unread body ends the connection";
  }
  // The admitted upload is told to go on, and its body is read.
  RawConnection raw(port_);
  raw.send_all("POST /guarded HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer ok\r\n" + json +
               "Content-Length: 2\r\nExpect: 100-continue\r\n\r\n");
  ASSERT_NE(raw.read_until("100 Continue\r\n\r\n", 5s).find("100 Continue"), std::string::npos);
  raw.send_all("{}");
  EXPECT_NE(raw.read_until("\r\n\r\n2", 5s).find("HTTP/1.1 200 "), std::string::npos);
}

// A client that goes on sending a refused body gets its answer, but the server reads only a little
// more of it, slowly, before it lets the connection go: a crowd sending refused uploads on a fast
// link does not make the machine copy every byte of them.
TEST_F(ServerTest, ARefusedBodyIsReadOnlyALittle) {
  constexpr std::size_t kOffered = 256 * 1024 * 1024;
  RawConnection raw(port_);
  ASSERT_TRUE(
      raw.send_all("POST /guarded HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer ok\r\n"
                   "Content-Type: application/json\r\nContent-Length: " +
                   std::to_string(kOffered) + "\r\n\r\n"));
  std::size_t sent = 0;
  std::thread sender([&] {
    const std::string block(1024 * 1024, 'x');
    while (sent < kOffered && raw.send_all(block)) sent += block.size();
  });
  const std::string answer = raw.read_until("\r\n\r\n", 10s);
  sender.join();
  EXPECT_THAT(answer, ::testing::StartsWith("HTTP/1.1 413 "));
  // What the system buffers on both sides is a few MiB; the rest the server would have to read.
  EXPECT_LT(sent, std::size_t{64 * 1024 * 1024})
      << "the server read the refused body at full speed";
}

// Streamed answers: chunked on HTTP/1.1 and ended properly, without a body for HEAD, and cut
// off (no last chunk) when the body cannot be completed.
TEST_F(ServerTest, StreamedAnswers) {
  RawConnection whole(port_);
  whole.send_all(
      "GET /stream/three HTTP/1.1\r\nHost: x\r\n\r\nGET / HTTP/1.1\r\nHost: x\r\n"
      "Connection: close\r\n\r\n");
  const std::string answers = whole.read_all(5s);
  EXPECT_NE(answers.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << answers;
  EXPECT_NE(
      answers.find("\r\n\r\n5\r\naaaaa\r\n5\r\nbbbbb\r\n5\r\nccccc\r\n0\r\n\r\nHTTP/1.1 200 "),
      std::string::npos)
      << answers;
  EXPECT_NE(answers.find("<p>landing</p>"), std::string::npos) << "the connection went on";

  RawConnection head(port_);
  head.send_all("HEAD /stream/three HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  const std::string head_only = head.read_all(5s);
  EXPECT_TRUE(head_only.starts_with("HTTP/1.1 200 ")) << head_only;
  EXPECT_TRUE(head_only.ends_with("\r\n\r\n")) << head_only;

  testing::internal::CaptureStderr();
  RawConnection broken(port_);
  broken.send_all("GET /stream/broken HTTP/1.1\r\nHost: x\r\n\r\n");
  bool closed = false;
  const std::string cut = broken.read_all(5s, &closed);
  EXPECT_TRUE(cut.ends_with("\r\n\r\n5\r\naaaaa\r\n")) << cut;
  EXPECT_TRUE(closed) << "never ended as if whole";
  EXPECT_EQ(test::without_log_times(testing::internal::GetCapturedStderr()),
            "127.0.0.1 \"GET /stream/broken\" answer cut off after 5 bytes: the stand-in broke\n");
}

// A client that cannot take chunks (HTTP/1.0) never gets a streamed answer ended by closing,
// which would look whole when cut: the length comes first, or a clear refusal.
TEST_F(ServerTest, StreamedAnswersOverHttp10CarryTheirLength) {
  RawConnection measured(port_);
  measured.send_all(
      "GET /stream/measured HTTP/1.0\r\nConnection: keep-alive\r\n\r\nGET / HTTP/1.0\r\n\r\n");
  const std::string answers = measured.read_all(5s);
  EXPECT_TRUE(answers.starts_with("HTTP/1.0 200 ")) << answers;
  EXPECT_NE(answers.find("Content-Length: 15\r\n"), std::string::npos) << answers;
  EXPECT_EQ(answers.find("Transfer-Encoding"), std::string::npos) << answers;
  EXPECT_NE(answers.find("\r\n\r\naaaaabbbbbcccccHTTP/1.0 200 "), std::string::npos)
      << "the body, then the next answer on the same connection: " << answers;

  testing::internal::CaptureStderr();
  RawConnection broken(port_);
  broken.send_all("GET /stream/measured-broken HTTP/1.0\r\n\r\n");
  bool closed = false;
  const std::string cut = broken.read_all(5s, &closed);
  EXPECT_NE(cut.find("Content-Length: 15\r\n"), std::string::npos) << cut;
  EXPECT_TRUE(cut.ends_with("\r\n\r\naaaaa")) << "short of its length: " << cut;
  EXPECT_TRUE(closed);

  const struct {
    const char* path;
    const char* status_line;
    const char* header;
  } refusals[] = {
      {"/stream/three", "HTTP/1.0 426 ", "Upgrade: HTTP/1.1\r\n"},
      {"/stream/unmeasurable", "HTTP/1.0 503 ", "Retry-After: 5\r\n"},
  };
  for (const auto& r : refusals) {
    RawConnection old(port_);
    old.send_all("GET " + std::string(r.path) + " HTTP/1.0\r\n\r\n");
    const std::string refused = old.read_all(5s, &closed);
    EXPECT_TRUE(refused.starts_with(r.status_line)) << refused;
    EXPECT_NE(refused.find(r.header), std::string::npos) << refused;
    EXPECT_TRUE(closed) << r.path;
  }
  EXPECT_EQ(test::without_log_times(testing::internal::GetCapturedStderr()),
            "127.0.0.1 \"GET /stream/measured-broken\" answer cut off after 5 bytes: the stand-in "
            "broke\n"
            "127.0.0.1 \"GET /stream/unmeasurable\" answer not sent: the stand-in could not be "
            "measured\n");
}

// A streamed answer made on the database's pool (Response::later) has its first part made in
// the same turn: it is sent as any other, but a body that cannot even begin is answered as such
// (503), never with a 200 that is cut off at once.
TEST_F(ServerTest, StreamedAnswersMadeOnAPool) {
  const struct {
    const char* request;
    const char* status_line;
    const char* body_end;  // how what was received ends
    bool closed;
  } cases[] = {
      {"GET /later/three HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 ",
       "\r\n\r\n5\r\naaaaa\r\n5\r\nbbbbb\r\n5\r\nccccc\r\n0\r\n\r\n", false},
      {"HEAD /later/three HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 ", "\r\n\r\n", false},
      {"GET /later/measured HTTP/1.0\r\n\r\n", "HTTP/1.0 200 ", "\r\n\r\naaaaabbbbbccccc", true},
      {"GET /later/broken HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 ", "\r\n\r\n5\r\naaaaa\r\n",
       true},
      {"GET /later/broken-at-once HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 503 ",
       "please try again shortly", true},
  };
  testing::internal::CaptureStderr();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    RawConnection raw(port_);
    raw.send_all(c.request);
    bool closed = false;
    const std::string answer =
        c.closed ? raw.read_all(5s, &closed) : raw.read_until(c.body_end, 5s);
    EXPECT_TRUE(answer.starts_with(c.status_line)) << answer;
    EXPECT_TRUE(answer.ends_with(c.body_end)) << answer;
    EXPECT_EQ(closed, c.closed);
  }
  EXPECT_EQ(test::without_log_times(testing::internal::GetCapturedStderr()),
            "127.0.0.1 \"GET /later/broken\" answer cut off after 5 bytes: the stand-in broke\n"
            "127.0.0.1 \"GET /later/broken-at-once\" answer not sent: the stand-in broke\n");
}

class ServerSharesTest : public ServerTest {
 protected:
  void SetUp() override {
    auto router = stand_in_routes();
    router->key_clients({.proxies = server::loopback_and_private_networks()});
    start({.body_budget = budget_}, router);
  }
  std::shared_ptr<BodyBudget> budget_ = std::make_shared<BodyBudget>(64 * 1024, 24 * 1024);
};

// Behind a local proxy clients are told apart by the forwarded address: one that holds its share
// of the body budget is refused more, while another's bodies are taken.
TEST_F(ServerSharesTest, EachClientHoldsOnlyItsShareOfTheBudget) {
  const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
  RawConnection held(port_);
  const std::string part = "email=" + std::string(20 * 1024 - 6, 'a');
  held.send_all("POST /login HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 198.51.100.7\r\n" + form +
                "Content-Length: 24000\r\n\r\n" + part);
  // A body with no account known is charged to its client's network.
  ASSERT_TRUE(eventually([&] { return budget_->held_by("198.51.100.0/24") == part.size(); }));

  const std::string small = "email=" + std::string(2 * 1024, 'b') + "&password=x&state=";
  HttpResult same =
      post("/login", "application/x-www-form-urlencoded", small, {"X-Forwarded-For: 198.51.100.7"});
  EXPECT_EQ(same.status, 503) << "past its own share";
  HttpResult other =
      post("/login", "application/x-www-form-urlencoded", small, {"X-Forwarded-For: 203.0.113.9"});
  EXPECT_EQ(other.status, 200) << other.body;
  EXPECT_EQ(budget_->held(), part.size());
}

// Bodies of four networks that arrive together, each in two parts, and together pass the budget
// are all taken, one after another: the first parts of all four would fill the budget, each
// waiting for room for its rest that none could give back.
TEST_F(ServerSharesTest, BodiesArrivingTogetherAreTakenWholeInTurn) {
  constexpr std::size_t kBody = 20 * 1024, kFirst = 16 * 1024;
  const std::string body = "\"" + std::string(kBody - 2, 'x') + "\"";
  std::vector<RawConnection> senders;
  for (int i = 0; i < 4; ++i) {
    senders.emplace_back(port_);
    ASSERT_TRUE(senders.back().send_all(
        "POST /guarded HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 198.51." + std::to_string(100 + i) +
        ".7\r\nAuthorization: Bearer ok\r\nContent-Type: application/json\r\n"
        "Content-Length: " +
        std::to_string(kBody) + "\r\n\r\n" + body.substr(0, kFirst)));
  }
  ASSERT_TRUE(eventually([&] { return budget_->held() >= 3 * kFirst; })) << budget_->held();
  for (RawConnection& sender : senders) ASSERT_TRUE(sender.send_all(body.substr(kFirst)));
  for (RawConnection& sender : senders) {
    const std::string answer = sender.read_until("\r\n\r\n" + std::to_string(kBody), 30s);
    EXPECT_THAT(answer, ::testing::StartsWith("HTTP/1.1 200 "));
  }
  EXPECT_TRUE(eventually([&] { return budget_->held() == 0; })) << budget_->held();
}

class ServerPaceTest : public ServerTest {
 protected:
  void SetUp() override {
    start({.body_grace = 200ms, .body_window = 200ms, .body_window_bytes = 1024});
  }
};

// A body that stalls, or trickles in below the minimum pace, is dropped once its grace period is
// over; one that arrives at pace is read.
TEST_F(ServerPaceTest, SlowBodiesAreDroppedAfterTheGracePeriod) {
  const std::string head =
      "POST /login HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 4000\r\n\r\n";
  RawConnection stalled(port_);
  stalled.send_all(head + "email=");
  EXPECT_TRUE(stalled.closed_by_peer_within(10s));

  RawConnection trickle(port_);
  trickle.send_all(head);
  bool dropped = false;
  for (int i = 0; i < 400 && !dropped; ++i) {
    if (!trickle.send_all("a")) break;
    std::string ignored = trickle.read_some(16, 50ms, &dropped);
  }
  EXPECT_TRUE(dropped) << "one byte in 50 ms is below 1 KiB in 200 ms";

  const std::string body = "email=a&password=" + std::string(3000, 'p') + "&state=";
  EXPECT_EQ(post("/login", "application/x-www-form-urlencoded", body).status, 200);
}

class ServerCapTest : public ServerTest {
 protected:
  void SetUp() override { start({.connections_per_client = 4}); }
};

// A client holds at most its share of connections: one more is closed at once, unanswered,
// while another client is served.
TEST_F(ServerCapTest, AClientPastItsConnectionsIsClosedAndOthersAreServed) {
  std::vector<RawConnection> held;
  for (int i = 0; i < 4; ++i) held.emplace_back(port_);
  RawConnection over(port_);
  over.send_all("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  bool closed = false;
  EXPECT_EQ(over.read_all(5s, &closed), "");
  EXPECT_TRUE(closed);

  RawConnection other(port_, {.from = "127.0.0.2"});
  ASSERT_TRUE(other.connected());
  other.send_all("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(other.read_all(5s).starts_with("HTTP/1.1 200 "));

  // A slot given back is taken again.
  held.pop_back();
  EXPECT_TRUE(eventually([&] {
    RawConnection again(port_);
    again.send_all("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    return again.read_all(5s).starts_with("HTTP/1.1 200 ");
  }));
}

// Behind a local proxy, connections are counted by the forwarded address of their requests.
TEST_F(ServerCapTest, BehindAProxyTheForwardedClientIsCapped) {
  auto router = stand_in_routes();
  router->key_clients({.proxies = server::loopback_and_private_networks()});
  // The unfinished bodies are held for as long as the test runs.
  start({.body_grace = 600s, .connections_per_client = 4}, router);
  auto unfinished_form = [](const char* client) {
    return std::string("POST /login HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: ") + client +
           "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 100\r\n\r\n";
  };
  // Each held form waits for "100 Continue", which comes once its head has taken its client's
  // place: heads read on several threads would otherwise be counted in any order.
  std::vector<RawConnection> held;
  for (int i = 0; i < 4; ++i) {
    held.emplace_back(port_);
    std::string form = unfinished_form("198.51.100.7");
    form.insert(form.size() - 2, "Expect: 100-continue\r\n");
    held.back().send_all(form);
    ASSERT_TRUE(held.back().read_until("\r\n\r\n", 5s).starts_with("HTTP/1.1 100 "));
  }
  // Idle connections of the proxy count for nobody in particular.
  std::vector<RawConnection> idle;
  for (int i = 0; i < 8; ++i) idle.emplace_back(port_);
  ASSERT_TRUE(eventually([&] {
    RawConnection over(port_);
    over.send_all(unfinished_form("198.51.100.7"));
    bool closed = false;
    const std::string answer = over.read_all(3s, &closed);
    return closed && answer.starts_with("HTTP/1.1 503 ");
  }));
  HttpResult other = http_call({.url = url("/"), .headers = {"X-Forwarded-For: 203.0.113.9"}});
  EXPECT_EQ(other.status, 200) << other.error;
}

class ServerWriteTest : public ServerTest {
 protected:
  void SetUp() override { start({.write_timeout = 1s}); }
};

// The write time-out counts from the last byte the client took: a reader that keeps taking gets
// the whole answer however long it takes, one that stops is dropped.
TEST_F(ServerWriteTest, ASlowReaderGetsTheWholeAnswerAStoppedOneIsDropped) {
  for (const char* path : {"/big/stream", "/big/whole"}) {
    RawConnection slow(port_, {.receive_buffer = 16 * 1024});
    slow.send_all("GET " + std::string(path) + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    std::size_t received = 0;
    bool closed = false;
    const auto start = std::chrono::steady_clock::now();
    while (!closed) {
      received += slow.read_some(256 * 1024, 5s, &closed).size();
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_GT(received, kBigAnswer) << path;
    EXPECT_GT(std::chrono::steady_clock::now() - start, 1s)
        << path << ": the reading outlasted the time-out";

    RawConnection stopped(port_, {.receive_buffer = 16 * 1024});
    stopped.send_all("GET " + std::string(path) + " HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string first = stopped.read_some(1024, 5s, &closed);
    ASSERT_FALSE(first.empty());
    std::this_thread::sleep_for(3s);  // past two time-outs: the first may see early progress
    std::size_t rest = stopped.read_all(10s, &closed).size();
    EXPECT_TRUE(closed) << path;
    EXPECT_LT(first.size() + rest, kBigAnswer) << path;
  }
}

// A client told to come back later that asks again sooner, on a new connection or from another
// address of its network too, gets the same answer only when its time is up; meanwhile its other
// requests and the first refusal of a client of another network are answered, and once it has
// waited as told it is answered at once.
TEST_F(ServerTest, AClientAskingAgainTooSoonWaitsForItsTime) {
  runtime_->shutdown();
  constexpr auto kHold = 1500ms;
  start({.longest_repeat_hold = kHold});
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  HttpResult first = get("/busy");
  ASSERT_EQ(first.status, 503);
  EXPECT_EQ(first.header("Retry-After"), "5");
  HttpResult repeat, neighbour;
  Clock::time_point repeat_done, neighbour_done;
  std::thread again([&] {
    repeat = get("/busy");
    repeat_done = Clock::now();
  });
  // A new address of the same /24, as a crowd taking a new address for each request would ask.
  std::thread next_door([&] {
    neighbour = http_call({.url = url("/busy"), .from = "127.0.0.3"});
    neighbour_done = Clock::now();
  });
  std::this_thread::sleep_for(200ms);  // the repeats are waiting by now, or will be
  HttpResult page = get("/dashboard");
  HttpResult other = http_call({.url = url("/busy"), .from = "127.0.1.2"});  // another /24
  const Clock::time_point others_done = Clock::now();
  again.join();
  next_door.join();
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(other.status, 503);
  EXPECT_EQ(repeat.status, 503);
  EXPECT_EQ(neighbour.status, 503);
  EXPECT_GE(repeat_done - start, kHold) << "the repeat was answered before its time";
  EXPECT_GE(neighbour_done - start, kHold) << "the neighbour was answered before its time";
  EXPECT_LT(others_done, repeat_done) << "the others waited for the held repeat";

  // Having waited as told, the client is answered at once.
  std::this_thread::sleep_for(kHold + 100ms);
  const Clock::time_point asked = Clock::now();
  EXPECT_EQ(get("/busy").status, 503);
  EXPECT_LT(Clock::now() - asked, kHold) << "held though it waited as told";
}

// A stop answers a repeat kept waiting at once, as it answers a refused request, and closes its
// connection: a client that asked again too soon does not hold the stop up until its time.
TEST_F(ServerTest, AStopAnswersTheRepeatsKeptWaiting) {
  std::shared_ptr<server::Router> routes = stand_in_routes();
  routes->get("/busy/long", [](Request&) {
    Response busy = plain_text(503, "busy for long");
    busy.headers.add("Retry-After", "600");
    return busy;
  });
  runtime_->shutdown();
  start({.longest_repeat_hold = 10min}, routes);
  ASSERT_EQ(get("/busy/long").status, 503);
  // An answer its client has received counts as in flight until the server's thread has seen it
  // written: once it no longer does, the one in flight is the repeat.
  ASSERT_TRUE(eventually([&] { return server_->in_flight() == 0; })) << "the answer never ended";
  RawConnection repeat(port_);
  ASSERT_TRUE(repeat.send_all("GET /busy/long HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(eventually([&] { return server_->in_flight() == 1; })) << "the repeat never came";
  bool closed = false;
  EXPECT_EQ(repeat.read_some(4096, 300ms, &closed), "") << "the repeat was not kept waiting";

  server_->stop_taking();
  const std::string answer = repeat.read_until("\r\n\r\n", 10s);
  EXPECT_THAT(answer, ::testing::StartsWith("HTTP/1.1 503 "));
  EXPECT_THAT(answer, ::testing::HasSubstr("Retry-After: 600\r\n"));
  EXPECT_THAT(answer, ::testing::HasSubstr("Connection: close\r\n"));
  EXPECT_TRUE(repeat.closed_by_peer_within(10s));
  EXPECT_TRUE(eventually([&] { return server_->in_flight() == 0; })) << "the stop still waits";
}

// Repeats kept waiting hold connections: a network keeps a bounded number waiting (a client alone
// as many as it may open connections). Of four more than a /24 may keep, sent at once from five
// of its addresses, four are answered before the others' time, and their connections closed.
TEST_F(ServerTest, ANetworkKeepsABoundedNumberOfRepeatsWaiting) {
  test::raise_open_file_limit();
  ASSERT_EQ(get("/busy").status, 503);  // the /24 is told to come back in 5 s
  const std::size_t per24 = ComeBackTimes::kHeldPerClient * ComeBackTimes::kPerWiderNetwork;
  std::vector<RawConnection> repeats;
  for (std::size_t i = 0; i < per24 + 4; ++i) {
    static const char* kAddresses[] = {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4",
                                       "127.0.0.5"};
    repeats.emplace_back(port_, test::RawOptions{.from = kAddresses[i % 5]});
    ASSERT_TRUE(repeats.back().send_all("GET /busy HTTP/1.1\r\nHost: x\r\n\r\n"));
  }
  // The answers that come at once; the others are kept waiting for seconds.
  std::vector<std::string> answered(repeats.size());
  auto count = [&] {
    std::size_t n = 0;
    for (std::size_t i = 0; i < repeats.size(); ++i) {
      bool closed = false;
      if (answered[i].empty()) answered[i] = repeats[i].read_some(4096, 0ms, &closed);
      n += !answered[i].empty();
    }
    return n;
  };
  ASSERT_TRUE(eventually([&] { return count() >= 4; }, 4s)) << "every repeat was kept waiting";
  EXPECT_EQ(count(), 4u);
  for (std::size_t i = 0; i < repeats.size(); ++i) {
    if (answered[i].empty()) continue;
    EXPECT_THAT(answered[i], ::testing::StartsWith("HTTP/1.1 503 "));
    EXPECT_THAT(answered[i], ::testing::HasSubstr("Connection: close"));
    EXPECT_TRUE(repeats[i].closed_by_peer_within(5s)) << i;
  }
}

}  // namespace
}  // namespace quarn::http
