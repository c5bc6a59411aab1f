/*
 * Checks how a router picks a route from a method and a path, using one sample set of routes. Each
 * sample handler answers with its own name, so running a resolved route shows which one was
 * chosen. That is done only once the outcome is known to be found; for a wrong method the list of
 * allowed ones is compared instead.
 */
#include "auth/server/router.h"

#include <gtest/gtest.h>

namespace quarn::http {
namespace {

server::Handler named(std::string name) {
  return [name](Request&) { return plain_text(200, name); };
}

// /scan/latest is added after /scan/:key, so it cannot win merely by coming first.
server::Router sample_router() {
  server::Router r;
  r.get("/", named("landing"))
      .get("/login", named("login_page"))
      .post("/login", named("login_submit"), server::BodyKind::form)
      .get("/dashboard", named("dashboard"))
      .get("/dashboard/scans", named("scans"))
      .get("/scan/:key", named("scan"))
      .get("/scan/:key/f/:idx", named("scan_file"))
      .get("/scan/latest", named("latest"))
      .post("/app/scans", named("upload"), server::BodyKind::json, 8 * 1024 * 1024);
  return r;
}

std::string run(const server::Resolution& res) {
  Request req;
  return res.route->handler(req).body;
}

// A known path with a wrong method gives method_not_allowed, an unknown path not_found. HEAD is
// served by a GET route and listed beside GET, but a POST-only path refuses it.
TEST(Router, Resolution) {
  server::Router r = sample_router();
  using O = server::Resolution::Outcome;
  struct Case {
    Method method;
    const char* path;
    O outcome;
    const char* handler_or_allow;
  } cases[] = {
      {Method::get, "/", O::found, "landing"},
      {Method::head, "/", O::found, "landing"},
      {Method::get, "/login", O::found, "login_page"},
      {Method::post, "/login", O::found, "login_submit"},
      {Method::other, "/login", O::method_not_allowed, "GET, HEAD, POST"},
      {Method::post, "/dashboard", O::method_not_allowed, "GET, HEAD"},
      {Method::get, "/app/scans", O::method_not_allowed, "POST"},
      {Method::head, "/app/scans", O::method_not_allowed, "POST"},
      {Method::get, "/dashboard/", O::not_found, ""},
      {Method::get, "/Dashboard", O::not_found, ""},
      {Method::get, "//dashboard", O::not_found, ""},
      {Method::get, "", O::not_found, ""},
      {Method::get, "/scan/", O::not_found, ""},  // a named segment is never empty
      {Method::get, "/scan/abc", O::found, "scan"},
      {Method::get, "/scan/latest", O::found, "latest"},  // fixed text wins over a name
      {Method::get, "/scan/abc/f/3", O::found, "scan_file"},
      {Method::get, "/scan/abc/f/", O::not_found, ""},
      {Method::get, "/scan/abc/g/3", O::not_found, ""},
  };
  for (const Case& c : cases) {
    server::Resolution res = r.resolve(c.method, c.path);
    // A mismatch must end the test here, because run follows res.route.
    ASSERT_EQ(res.outcome, c.outcome) << c.path;
    if (c.outcome == O::found) {
      EXPECT_EQ(run(res), c.handler_or_allow) << c.path;
    } else if (c.outcome == O::method_not_allowed) {
      EXPECT_EQ(res.allow, c.handler_or_allow) << c.path;
    }
  }
  EXPECT_EQ(r.route_count(), 9u);
}

// Decoding before the split would turn a%2Fb into two segments, making five where the pattern has
// four. The text -1 matches too: whether it is a usable index is not decided here.
TEST(Router, NamedSegmentsStayEncoded) {
  server::Router r = sample_router();
  server::Resolution res = r.resolve(Method::get, "/scan/a%2Fb/f/-1");
  ASSERT_EQ(res.outcome, server::Resolution::Outcome::found);
  ASSERT_EQ(res.params.size(), 2u);
  EXPECT_EQ(res.params[0], (std::pair<std::string, std::string>{"key", "a%2Fb"}));
  EXPECT_EQ(res.params[1], (std::pair<std::string, std::string>{"idx", "-1"}));
}

TEST(Router, RouteCarriesBodyDeclaration) {
  server::Router r = sample_router();
  // The pointer is used after the Resolution it came from is gone, so it must point at something
  // that outlives it; r stays alive for the whole test.
  const server::Route* upload = r.resolve(Method::post, "/app/scans").route;
  EXPECT_EQ(upload->body, server::BodyKind::json);
  EXPECT_EQ(upload->body_limit, 8u * 1024 * 1024);
  const server::Route* login = r.resolve(Method::post, "/login").route;
  EXPECT_EQ(login->body, server::BodyKind::form);
  EXPECT_EQ(login->body_limit, server::kDefaultBodyLimit);
  EXPECT_EQ(r.resolve(Method::get, "/login").route->body, server::BodyKind::none);
}

}  // namespace
}  // namespace quarn::http
