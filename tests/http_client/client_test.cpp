/*
 * Runs the HTTP client against small servers on the loopback address and checks both what the
 * caller gets back and what the server received. Outcomes come in three layers: a failed send is
 * an error in the Result, a body cut short is a body_error inside a successful Response, and a 4xx
 * or 5xx status is a plain Response until status_error turns it into an error. The exact error
 * sentences are part of what is checked, so rewording one in the client fails tests here. Requests
 * are judged from the server's own record, in the order they arrived.
 */
#include "http_client/client.h"

#include <gtest/gtest.h>

#include <thread>

#include "http_client/fake_http_server.h"
#include "http_client/loopback_listener.h"
#include "http_client/scoped_env.h"
#include "http_client/self_signed_tls_server.h"

namespace quarn::http_client {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::http_answer;
using test::ReceivedRequest;
using test::SelfSignedTlsServer;

// Proxies from the machine's environment must not reroute loopback requests.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"})
      env_.unset(name);
  }
  test::ScopedEnv env_;
};

// Builds a new Client for each call, so `options` hold for this one request; tests that need
// per-request settings or a shared client build their own.
Result<Response, Error> get(const std::string& url, ClientOptions options = {}) {
  return Client(options).send(Request::get(url));
}

TEST_F(HttpClientTest, StatusErrorsKeepTheServersReasonPhrase) {
  FakeHttpServer server([](const ReceivedRequest& r) {
    if (r.path() == "/missing") return http_answer(404, "Not Found");
    if (r.path() == "/odd") return http_answer(500, "Kaputt");
    if (r.path() == "/bare") return std::string("HTTP/1.1 503\r\nContent-Length: 0\r\n\r\n");
    if (r.path() == "/teapot") return http_answer(499, "");
    return http_answer(200, "OK", "{}");
  });
  const std::string base = server.base_url();
  // The server's own phrase wins, even an unusual one such as "Kaputt". A status line without a
  // phrase gets the standard one for its number (503), and 499, which has no standard phrase, is
  // shown as the number alone.
  const std::pair<std::string, std::string> cases[] = {
      {"/missing", "HTTP status client error (404 Not Found) for url (" + base + "/missing)"},
      {"/odd", "HTTP status server error (500 Kaputt) for url (" + base + "/odd)"},
      {"/bare", "HTTP status server error (503 Service Unavailable) for url (" + base + "/bare)"},
      {"/teapot", "HTTP status client error (499) for url (" + base + "/teapot)"},
  };
  for (const auto& [path, text] : cases) {
    auto r = get(base + path);
    // An error status still counts as a successful send; only status_error below makes an error of
    // it, and for a 200 it gives none.
    ASSERT_TRUE(r.ok()) << path;
    auto e = status_error(*r);
    ASSERT_TRUE(e) << path;
    EXPECT_EQ(e->text(), text);
  }
  auto fine = get(base + "/ok");
  ASSERT_TRUE(fine.ok());
  EXPECT_EQ(fine->status, 200);
  EXPECT_EQ(fine->reason, "OK");
  EXPECT_EQ(fine->body, "{}");
  EXPECT_FALSE(status_error(*fine));
  EXPECT_FALSE(fine->body_error);
}

TEST_F(HttpClientTest, UnusableAddressesAreBuilderErrors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "builder error"},
      {"localhost:8465/app/status", "builder error"},
      {"127.0.0.1:8465/app/status", "builder error"},
      {"ftp://127.0.0.1/x", "builder error for url (ftp://127.0.0.1/x)"},
      {"file:///etc/passwd", "builder error for url (file:///etc/passwd)"},
  };
  for (const auto& [url, text] : cases) {
    auto r = get(url);
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_EQ(r.error().kind, ErrorKind::Builder) << url;
    EXPECT_EQ(r.error().text(), text);
  }
}

TEST_F(HttpClientTest, RefusedConnectionIsAConnectError) {
  const std::string url = "http://127.0.0.1:" + std::to_string(test::free_loopback_port()) + "/x";
  auto r = get(url);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is_connect());
  EXPECT_EQ(r.error().text(), "error sending request for url (" + url + ")");
}

// The check sees the connection as made, and its refusal ends the request before a byte of it
// (the token least of all) reaches the server, reading as the check's own sentence.
TEST_F(HttpClientTest, AConnectionCheckSeesBothEndsAndItsRefusalSendsNothing) {
  FakeHttpServer server([](const ReceivedRequest&) { return http_answer(200, "OK", "{}"); });
  std::vector<ConnectionEnds> seen;
  // The check answers with an optional sentence: empty lets the request go on, while a text
  // refuses the connection and becomes the error's text, as the second half shows.
  ClientOptions options{.timeout = 5s, .connection_check = [&](const ConnectionEnds& ends) {
                          seen.push_back(ends);
                          return std::optional<std::string>();
                        }};
  auto passed = get(server.base_url() + "/x", options);
  ASSERT_TRUE(passed.ok()) << passed.error().detail;
  EXPECT_EQ(passed->status, 200);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].remote_address, "127.0.0.1");
  EXPECT_EQ(seen[0].remote_port, server.port());
  EXPECT_EQ(seen[0].local_address, "127.0.0.1");

  test::LoopbackListener listener("127.0.0.1");
  ASSERT_NE(listener.port(), 0);
  // This comes before the send, which blocks the test's thread until the request is over; taken()
  // then tells what arrived on that connection.
  listener.take_one_connection();
  options.connection_check = [&](const ConnectionEnds& ends) {
    seen.push_back(ends);
    return std::optional<std::string>("Not this one.");
  };
  Request request = Request::post("http://127.0.0.1:" + std::to_string(listener.port()) + "/x");
  request.bearer_token = "secret";
  auto refused = Client(options).send(request.json_body("{}"));
  const test::LoopbackListener::Taken taken = listener.taken();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, ErrorKind::Refused);
  EXPECT_EQ(refused.error().text(), "Not this one.");
  EXPECT_EQ(taken.bytes, "");
  // Both checks append to the same vector, so the refused connection is the second entry.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].remote_port, listener.port());
  // The local port the check saw is the peer port the listener saw, which shows that the check was
  // given the very connection the request would have used.
  EXPECT_EQ(seen[1].local_port, taken.peer_port);
}

TEST_F(HttpClientTest, AnUntrustedCertificateIsAConnectErrorThatSaysSo) {
  // The certificate is signed by no authority the client knows, so the TLS handshake fails before
  // any HTTP is exchanged. That makes it a connect error, with a flag and an added clause to tell
  // it from a refused connection.
  SelfSignedTlsServer server;
  auto r = get(server.url("/updates"));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is_connect());
  EXPECT_TRUE(r.error().untrusted_certificate);
  EXPECT_EQ(r.error().text(), "error sending request for url (" + server.url("/updates") +
                                  "): the server's certificate was not trusted");
}

TEST_F(HttpClientTest, TimeLimitsCoverTheWholeRequestAndThePerRequestLimitWins) {
  FakeHttpServer server([](const ReceivedRequest&) {
    // The answer takes 700 ms, so the 300 ms limits below run out before it and the 5 s limits
    // leave ample room.
    std::this_thread::sleep_for(700ms);
    return http_answer(200, "OK", "{}");
  });
  auto late = get(server.base_url() + "/slow", {.timeout = 300ms});
  ASSERT_FALSE(late.ok());
  EXPECT_TRUE(late.error().is_timeout());
  EXPECT_EQ(late.error().limit, Error::Limit::total);
  EXPECT_EQ(late.error().text(), "error sending request for url (" + server.base_url() + "/slow)");

  // The request's own limit is tried in both directions: it shortens the client's 5 s here, and
  // lengthens the client's 300 ms further down. A client that simply took the smaller of the two
  // would pass this half and fail the other.
  Client patient({.timeout = 5s});
  Request hurried = Request::get(server.base_url() + "/slow");
  hurried.timeout = 300ms;
  auto cut = patient.send(hurried);
  ASSERT_FALSE(cut.ok());
  EXPECT_TRUE(cut.error().is_timeout());

  Client hasty({.timeout = 300ms});
  Request relaxed = Request::get(server.base_url() + "/slow");
  relaxed.timeout = 5s;
  EXPECT_TRUE(hasty.send(relaxed).ok());
}

TEST_F(HttpClientTest, ClosedWithoutAnswerIsASendErrorAndAShortBodyIsABodyError) {
  FakeHttpServer server([](const ReceivedRequest& r) {
    if (r.path() == "/hangup") return std::string();
    // The header promises 100 bytes, but only the 4 of {"a" follow before the connection ends.
    return std::string("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"a\"");
  });
  auto hangup = get(server.base_url() + "/hangup");
  ASSERT_FALSE(hangup.ok());
  EXPECT_EQ(hangup.error().kind, ErrorKind::Request);
  EXPECT_EQ(hangup.error().text(),
            "error sending request for url (" + server.base_url() + "/hangup)");

  auto shortened = get(server.base_url() + "/short");
  // The status and headers arrived whole, so the caller still gets the Response; only its
  // body_error tells that the body cannot be relied on.
  ASSERT_TRUE(shortened.ok());
  EXPECT_EQ(shortened->status, 200);
  ASSERT_TRUE(shortened->body_error);
  EXPECT_EQ(shortened->body_error->text(), "error decoding response body");
}

TEST_F(HttpClientTest, AnswerBodiesBeyondTheCapEndTheRequest) {
  const std::string kilobyte(1000, 'x');
  FakeHttpServer server([&](const ReceivedRequest& r) {
    if (r.path() == "/exact") return http_answer(200, "OK", kilobyte);
    if (r.path() == "/over") return http_answer(200, "OK", kilobyte + "x");
    // No length announced: the body runs until the connection closes.
    if (r.path() == "/unannounced") {
      return "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + kilobyte + "x";
    }
    if (r.path() == "/error-status")
      return http_answer(500, "Internal Server Error", kilobyte + "x");
    // Announced beyond the default cap: refused before the body arrives.
    return std::string("HTTP/1.1 200 OK\r\nContent-Length: 40000000\r\n\r\n[]");
  });
  // The cap is inclusive: a body of exactly 1000 bytes passes and one of 1001 is refused.
  const ClientOptions capped{.max_body_bytes = 1000};
  auto exact = get(server.base_url() + "/exact", capped);
  ASSERT_TRUE(exact.ok()) << exact.error().text();
  EXPECT_EQ(exact->body, kilobyte);
  EXPECT_FALSE(exact->body_error);

  // Going over the cap fails the whole send, unlike a body cut short, and an error status does not
  // exempt its body. The last case uses the default options, whose cap lies below the 40,000,000
  // bytes announced.
  const std::pair<std::string, ClientOptions> refused[] = {
      {"/over", capped},
      {"/unannounced", capped},
      {"/error-status", capped},
      {"/huge", ClientOptions{}},
  };
  for (const auto& [path, options] : refused) {
    auto answer = get(server.base_url() + path, options);
    ASSERT_FALSE(answer.ok()) << path;
    EXPECT_EQ(answer.error().kind, ErrorKind::Request) << path;
    EXPECT_EQ(answer.error().text(),
              "error sending request for url (" + server.base_url() + path + ")");
  }
}

// A receiver takes a 2xx body part by part, chunked or not, and the cap counts what it took; the
// body of any other answer is kept as ever. A receiver that refuses a part ends the request.
TEST_F(HttpClientTest, ABodyReceiverTakesSuccessfulBodiesAsTheyArrive) {
  const std::string part(3000, 'p');
  FakeHttpServer server([&](const ReceivedRequest& r) {
    if (r.path() == "/missing") return http_answer(404, "Not Found", "no such package");
    if (r.path() == "/long-error") return http_answer(500, "Oops", std::string(100'000, 'e'));
    std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Chunk sizes are written in hexadecimal: bb8 is 3000, so the four chunks carry 12,000 bytes
    // in all.
    for (int i = 0; i < 4; ++i) chunked += "bb8\r\n" + part + "\r\n";
    return chunked + "0\r\n\r\n";
  });
  std::string received;
  int parts = 0;
  Request request = Request::get(server.base_url() + "/chunked");
  request.body_receiver = [&](std::string_view piece) {
    received += piece;
    ++parts;
    return true;
  };
  auto whole = Client().send(request);
  ASSERT_TRUE(whole.ok()) << whole.error().text();
  EXPECT_EQ(received, part + part + part + part);
  // What the receiver took is not kept a second time in the Response.
  EXPECT_EQ(whole->body, "");
  EXPECT_FALSE(whole->body_error);

  received.clear();
  // Three chunks make 9000 bytes and the fourth would make 12,000, so the cap of 10,000 is passed
  // during the last one. The receiver may already have been given earlier parts when the send
  // fails, so a caller must be ready to discard them.
  auto capped = Client({.max_body_bytes = 10000}).send(request);
  ASSERT_FALSE(capped.ok());
  EXPECT_EQ(capped.error().limit, Error::Limit::body_size);
  EXPECT_LE(received.size(), 10000u);

  request.url = server.base_url() + "/missing";
  received.clear();
  auto missing = Client().send(request);
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing->status, 404);
  // The receiver is still set on this request, yet the error's body lands in the Response and
  // `received` stays empty; a caller saving a download never mixes an error page into it.
  EXPECT_EQ(missing->body, "no such package");
  EXPECT_EQ(received, "");

  // Only the start of any other answer's body is kept.
  request.url = server.base_url() + "/long-error";
  auto long_error = Client().send(request);
  ASSERT_TRUE(long_error.ok());
  EXPECT_EQ(long_error->status, 500);
  // The 100,000 bytes are cut to kKeptBodyBeside without failing the request, so the status stays
  // readable however long the error page is.
  EXPECT_EQ(long_error->body, std::string(kKeptBodyBeside, 'e'));
  EXPECT_EQ(received, "");

  request.url = server.base_url() + "/chunked";
  parts = 0;
  // The first call counts to 1 and accepts, the second counts to 2 and refuses. A final count of 2
  // shows that the receiver is not called again after its refusal.
  request.body_receiver = [&](std::string_view) { return ++parts < 2; };
  auto refused = Client().send(request);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().limit, Error::Limit::receiver);
  EXPECT_EQ(parts, 2);
}

TEST_F(HttpClientTest, SendsTheRequestAsGiven) {
  FakeHttpServer server([](const ReceivedRequest&) { return http_answer(200, "OK"); });
  Client client;
  Request poll = Request::get(server.base_url() + "/app/session/poll");
  // The value holds the characters that would break a query if sent raw: the space becomes "+",
  // "&" becomes %26 and "=" becomes %3D, so the server reads one parameter and not two.
  poll.query = {{"state", "a b&c=d"}};
  ASSERT_TRUE(client.send(poll).ok());

  Request begin = Request::post(server.base_url() + "/app/session/begin");
  begin.bearer_token = "tok";
  ASSERT_TRUE(client.send(begin).ok());

  // Some HTTP libraries announce a body of this size with "Expect: 100-continue" and wait for the
  // server's go-ahead; the check on seen[2] makes sure that this client does not.
  std::string big(5000, 'x');
  ASSERT_TRUE(
      client.send(Request::post(server.base_url() + "/app/scans").json_body("\"" + big + "\""))
          .ok());

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/app/session/poll?state=a+b%26c%3Dd");
  EXPECT_EQ(seen[0].header("Accept"), "*/*");
  EXPECT_FALSE(seen[0].header("User-Agent"));
  EXPECT_FALSE(seen[0].header("Authorization"));

  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].header("Authorization"), "Bearer tok");
  // A POST without a body still states its length as 0, but names no content type, since there is
  // no content.
  EXPECT_EQ(seen[1].header("Content-Length"), "0");
  EXPECT_FALSE(seen[1].header("Content-Type"));

  EXPECT_EQ(seen[2].header("Content-Type"), "application/json");
  EXPECT_FALSE(seen[2].header("Expect"));
  EXPECT_EQ(seen[2].body, "\"" + big + "\"");
}

// "/hop/N" redirects to "/hop/N-1"; "/hop/0" answers 200.
std::string hops(const ReceivedRequest& r) {
  if (r.path() == "/loop") return http_answer(302, "Found", {}, {"Location: /loop"});
  // Drops the five characters of "/hop/" to leave the number, so a path of another form must be
  // answered before this line, as "/loop" is.
  int n = std::stoi(r.path().substr(5));
  if (n == 0) return http_answer(200, "OK", "done");
  return http_answer(302, "Found", {}, {"Location: /hop/" + std::to_string(n - 1)});
}

// "/hop/10" costs eleven requests, the first and ten redirects. From "/hop/11" the tenth redirect
// reaches "/hop/1", whose answer points to "/hop/0"; that eleventh step is refused, so the error
// names the address that was never asked for and the server again sees eleven requests.
TEST_F(HttpClientTest, FollowsTenRedirectsButNotEleven) {
  FakeHttpServer server(hops);
  auto ten = get(server.base_url() + "/hop/10");
  ASSERT_TRUE(ten.ok());
  EXPECT_EQ(ten->body, "done");
  EXPECT_EQ(ten->url, server.base_url() + "/hop/0");

  auto eleven = get(server.base_url() + "/hop/11");
  ASSERT_FALSE(eleven.ok());
  EXPECT_EQ(eleven.error().text(),
            "error following redirect for url (" + server.base_url() + "/hop/0)");

  auto loop = get(server.base_url() + "/loop");
  ASSERT_FALSE(loop.ok());
  EXPECT_EQ(loop.error().text(),
            "error following redirect for url (" + server.base_url() + "/loop)");
  // Ten hops, then eleven answers of which the last redirect is refused, then the loop.
  EXPECT_EQ(server.requests().size(), 11u + 11u + 11u);

  auto manual = get(server.base_url() + "/hop/1", {.follow_redirects = false});
  ASSERT_TRUE(manual.ok());
  EXPECT_EQ(manual->status, 302);
  // The header was sent as "Location" and is found in lower case: the lookup ignores case.
  EXPECT_EQ(manual->header("location"), "/hop/0");
}

TEST_F(HttpClientTest, RedirectMethodRules) {
  FakeHttpServer server([](const ReceivedRequest& r) {
    const std::string p = r.path();
    if (p == "/to") return http_answer(200, "OK");
    if (p == "/ftp")
      return http_answer(301, "Moved Permanently", {}, {"Location: ftp://127.0.0.1/x"});
    if (p == "/300") return http_answer(300, "Multiple Choices", {}, {"Location: /to"});
    if (p == "/nowhere") return http_answer(307, "Temporary Redirect");
    // The path itself is the status to answer with, "/307" giving 307. The paths that need another
    // answer are matched above, since stoi would throw on a name such as "/nowhere".
    return http_answer(std::stoi(p.substr(1)), "Redirect", {}, {"Location: /to"});
  });
  struct Case {
    std::string path;
    std::string method_after;
    bool body_kept;
  };
  // After 301, 302 and 303 the POST is repeated as a GET, and its body and Content-Type go
  // together; 307 and 308 repeat the request unchanged.
  const Case cases[] = {
      {"/301", "GET", false}, {"/302", "GET", false}, {"/303", "GET", false},
      {"/307", "POST", true}, {"/308", "POST", true},
  };
  for (const auto& c : cases) {
    Client client;
    auto r = client.send(Request::post(server.base_url() + c.path).json_body("{\"k\":1}"));
    ASSERT_TRUE(r.ok()) << c.path;
    EXPECT_EQ(r->status, 200);
    // The redirected request is the latest one the server recorded, as send returns only after the
    // final answer.
    auto last = server.requests().back();
    EXPECT_EQ(last.path(), "/to");
    EXPECT_EQ(last.method, c.method_after) << c.path;
    EXPECT_EQ(last.body, c.body_kept ? "{\"k\":1}" : "") << c.path;
    EXPECT_EQ(last.header("Content-Type").has_value(), c.body_kept) << c.path;
  }

  auto ftp = get(server.base_url() + "/ftp");
  ASSERT_FALSE(ftp.ok());
  // The error names the redirect's target, not the address first asked for.
  EXPECT_EQ(ftp.error().text(), "error following redirect for url (ftp://127.0.0.1/x)");

  // Statuses that are not followed, and a redirect without Location, reach the caller.
  auto multiple = get(server.base_url() + "/300");
  ASSERT_TRUE(multiple.ok());
  EXPECT_EQ(multiple->status, 300);
  auto nowhere = get(server.base_url() + "/nowhere");
  ASSERT_TRUE(nowhere.ok());
  EXPECT_EQ(nowhere->status, 307);
}

TEST_F(HttpClientTest, CredentialsStayWithTheirOrigin) {
  // Both servers run on the loopback address and differ only in their port, which is enough to
  // make them different origins. This one is built first and cannot know the other's address, so
  // it learns it from the X-Home header.
  FakeHttpServer other([](const ReceivedRequest& r) {
    if (r.path() == "/back")
      return http_answer(302, "Found", {},
                         {"Location: " + r.header("X-Home").value_or("") + "/end"});
    return http_answer(200, "OK");
  });
  FakeHttpServer home([&other](const ReceivedRequest& r) {
    if (r.path() == "/same") return http_answer(302, "Found", {}, {"Location: /end"});
    if (r.path() == "/away")
      return http_answer(302, "Found", {}, {"Location: " + other.base_url() + "/end"});
    if (r.path() == "/round")
      return http_answer(302, "Found", {}, {"Location: " + other.base_url() + "/back"});
    return http_answer(200, "OK");
  });
  auto send = [&](const std::string& path) {
    Request r = Request::get(home.base_url() + path);
    r.bearer_token = "secret";
    r.headers = {{"Cookie", "quarn_session=abc"}, {"X-Home", home.base_url()}};
    // Inside a lambda a failed ASSERT leaves only the lambda, so the test would go on to the
    // checks after the call.
    ASSERT_TRUE(Client().send(r).ok()) << path;
  };
  send("/same");
  auto at_home = home.requests().back();
  EXPECT_EQ(at_home.path(), "/end");
  EXPECT_EQ(at_home.header("Authorization"), "Bearer secret");
  EXPECT_EQ(at_home.header("Cookie"), "quarn_session=abc");

  send("/away");
  auto abroad = other.requests().back();
  EXPECT_EQ(abroad.path(), "/end");
  EXPECT_FALSE(abroad.header("Authorization"));
  EXPECT_FALSE(abroad.header("Cookie"));
  // Only the credentials are held back; an ordinary header crosses to the other origin, and
  // "/back" depends on that.
  EXPECT_EQ(abroad.header("X-Home"), home.base_url());

  // Once the chain has left the origin, coming back does not restore the credentials.
  send("/round");
  auto returned = home.requests().back();
  EXPECT_EQ(returned.path(), "/end");
  EXPECT_FALSE(returned.header("Authorization"));
}

TEST_F(HttpClientTest, UpperCaseHttpProxyIsHonouredUnlessNoProxyMatches) {
  FakeHttpServer proxy([](const ReceivedRequest&) { return http_answer(200, "OK", "via proxy"); });
  env_.set("HTTP_PROXY", proxy.base_url());
  // Names under .invalid never resolve, so an answer can only have come through the proxy. A
  // proxied plain HTTP request carries the whole address as its target, not just the path.
  auto r = get("http://quarn.invalid/app/status");
  ASSERT_TRUE(r.ok()) << r.error().detail;
  EXPECT_EQ(r->body, "via proxy");
  EXPECT_EQ(proxy.requests().back().target, "http://quarn.invalid/app/status");

  env_.set("NO_PROXY", "quarn.invalid");
  auto direct = get("http://quarn.invalid/app/status", {.timeout = 5s});
  // With the proxy bypassed the name has to be resolved directly, which fails; the proxy's count
  // staying at 1 shows that it was not asked.
  EXPECT_FALSE(direct.ok());
  EXPECT_EQ(proxy.requests().size(), 1u);
}

}  // namespace
}  // namespace quarn::http_client
