// The groups that go through the website as a browser would: the form sign-in that hands a
// session to the desktop program, and the session cookie that keeps a visitor signed in.
#include "auth/core/app_login.h"
#include "bin/acctprobe/check_groups.h"
#include "bin/acctprobe/web_client.h"

namespace quarn::acctprobe {

namespace {

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

// The sign-in is begun and collected by direct calls on the service's state, while the register,
// approve and login steps go over HTTP; the state value from begin_app_login ties the two sides
// together. The order is fixed: approving needs the cookie from registering, and the poll looks
// for what approving handed over.
void browser_form_group(const SmokeRun& run) {
  group("http: browser form flow");
  auth::AuthState& state = *run.state;
  const std::string address = run.address("smoke_http_{}");

  const records::BeginLogin begin = need(auth::begin_app_login(state), "begin app login");
  check(contains(begin.url, "/login?state="),
        "login opens the /login form (not the landing page) with the state");

  // Redirects are followed, so the bodies checked below are the pages a visitor ends on, not the
  // redirect answers.
  WebClient browser(run, WebClient::Redirects::follow);
  const WebAnswer registered =
      need(browser.post_form("/register", {{"email", address},
                                           {"password", std::string(kTestPassword)},
                                           {"display_name", "HTTP Smoke"},
                                           {"state", begin.state}}),
           "post register");
  // The page asks whether the visitor began the desktop sign-in; confirming hands it the session.
  const WebAnswer confirmed = need(browser.post_form("/login/approve", {{"state", begin.state}},
                                                     cookie_pair(registered.set_cookie)),
                                   "post approve");
  check(contains(registered.body, "Continue as") && contains(confirmed.body, "Signed in as"),
        "register page confirms sign-in");

  // Polled in process rather than over HTTP; an empty result fails the check, because handed is
  // tested before its profile is read.
  const std::optional<records::PollLogin> handed = auth::poll_app_login(state, begin.state);
  check(handed && handed->profile.email == address,
        "session is handed back to the app via the state nonce");

  // A state the service never issued.
  const WebAnswer refused =
      need(browser.post_form("/login", {{"email", address},
                                        {"password", std::string(kTestPassword)},
                                        {"state", "wbo-z-wozb-eykff"}}),
           "post login");
  // Either wording counts as a refusal; the status is not looked at.
  check(contains(refused.body, "expired") || contains(refused.body, "Start again"),
        "unknown state is rejected");
}

void website_cookie_group(const SmokeRun& run) {
  group("http: website session cookie (stays signed in on reload)");
  // Redirects stay unfollowed because the first check wants the 303 itself and the cookie set on
  // it; following it would yield the next page's answer instead.
  WebClient browser(run, WebClient::Redirects::manual);

  const WebAnswer registered =
      need(browser.post_form("/register", {{"email", run.address("smoke_web_{}")},
                                           {"password", std::string(kTestPassword)},
                                           {"display_name", "Web Smoke"},
                                           {"state", ""}}),
           "web register");
  check(registered.status == 303 && contains(registered.set_cookie, "quarn_session="),
        "website login sets a session cookie");

  // Sends back just the name and value, as a browser does: "quarn_session=abc; Path=/" would go
  // out as "quarn_session=abc".
  const WebAnswer home =
      need(browser.get("/", cookie_pair(registered.set_cookie)), "home with cookie");
  check(contains(home.body, "/logout") && contains(home.body, "Web Smoke"),
        "reload with the cookie shows the site still signed in");

  const WebAnswer anonymous = need(browser.get("/"), "anon home");
  // Both halves matter: the sign-in marker must be there and the logout link gone, so a page
  // showing both fails.
  check(contains(anonymous.body, "class=\"signin\"") && !contains(anonymous.body, "/logout"),
        "without the cookie the site shows Sign in");
}

}  // namespace quarn::acctprobe
