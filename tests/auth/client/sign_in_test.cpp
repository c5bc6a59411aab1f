/*
 * Checks the sign-in against a scripted account service: the status query, the start of a login in
 * the browser, the poll for its outcome, the query for the current user and the logout. A login
 * begins with auth_begin_login, which gets an address and a state and opens the address; auth_poll
 * is then called with that state until it hands over a user. The poll also stores the session
 * token, which auth_current_user and auth_logout send as a bearer header. The fixture supplies the
 * service, a recording browser and the folders.
 */
#include "auth/client/sign_in.h"

#include <gtest/gtest.h>

#include <thread>

#include "account_fixture.h"
#include "auth/client/session_token.h"

namespace quarn::auth_client {
namespace {

using namespace std::chrono_literals;
using test::http_answer;
using test::kProfileJson;
using test::ReceivedRequest;

class SignInTest : public test::AccountFixture {};

TEST_F(SignInTest, StatusIsAvailableOnlyForA2xxAnswerWithin3Seconds) {
  answer([](const ReceivedRequest& r) {
    EXPECT_EQ(r.target, "/app/status");
    return http_answer(200, "OK", R"({"googleEnabled":true})");
  });
  EXPECT_EQ(auth_status_to_json(auth_status()),
            R"({"available":true,"reason":null,"googleEnabled":true})");

  // A missing googleEnabled counts as false and does not make the service unavailable.
  answer([](const ReceivedRequest&) { return http_answer(200, "OK", "{}"); });
  EXPECT_EQ(auth_status_to_json(auth_status()),
            R"({"available":true,"reason":null,"googleEnabled":false})");

  // The body is a good one, so only the 503 can make the service unavailable.
  answer([](const ReceivedRequest&) {
    return http_answer(503, "Service Unavailable", R"({"googleEnabled":true})");
  });
  EXPECT_FALSE(auth_status().available);

  env_.set("QUARN_SERVER_URL", silent_base());
  EXPECT_EQ(
      auth_status_to_json(auth_status()),
      R"({"available":false,"reason":"The local Quarn server is not running.","googleEnabled":false})");

  // An address without a scheme makes no valid request, which is also reported as unavailable.
  env_.set("QUARN_SERVER_URL", "127.0.0.1:8465");
  EXPECT_FALSE(auth_status().available);
}

TEST_F(SignInTest, AnswerAfter3Point5SecondsFailsStatusButNotBegin) {
  answer([](const ReceivedRequest& r) {
    // Half a second more than the 3 seconds the status query waits. The same delay applies to the
    // begin request, which has to wait longer and still succeed.
    std::this_thread::sleep_for(3500ms);
    if (r.path() == "/app/status") return http_answer(200, "OK", R"({"googleEnabled":true})");
    return http_answer(200, "OK", R"({"url":"http://127.0.0.1:1/login?state=s1","state":"s1"})");
  });
  EXPECT_FALSE(auth_status().available);
  auto begun = auth_begin_login(ctx_);
  ASSERT_TRUE(begun.ok()) << begun.error();
  EXPECT_EQ(begun->state, "s1");
}

TEST_F(SignInTest, BeginSendsNoTokenAndOpensTheAddress) {
  // A token is stored on purpose, to show below that begin leaves it out of the request even when
  // there is one.
  write_session_token(ctx_, "stored-token");
  answer([](const ReceivedRequest&) {
    return http_answer(
        200, "OK", R"({"url":"https://quarn.example/login?state=ab12","state":"ab12","x":[1]})");
  });
  auto begun = auth_begin_login(ctx_);
  ASSERT_TRUE(begun.ok()) << begun.error();
  EXPECT_EQ(
      begin_login_to_json(*begun),
      R"({"url":"https://quarn.example/login?state=ab12","state":"ab12","browserError":null})");
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(requests()[0].method, "POST");
  EXPECT_EQ(requests()[0].target, "/app/session/begin");
  EXPECT_FALSE(requests()[0].header("Authorization"));
  EXPECT_EQ(browser_.opened, std::vector<std::string>{"https://quarn.example/login?state=ab12"});
}

TEST_F(SignInTest, BeginRefusesToOpenWhatIsNotAWebAddress) {
  // A path, a program name and two addresses with other schemes: handed to the system, each could
  // open something other than a web page. The service's answer therefore does not decide alone
  // what is opened.
  for (const std::string url :
       {"/etc/passwd", "calc.exe", "file:///etc/passwd", "javascript:alert(1)"}) {
    answer([url](const ReceivedRequest&) {
      // The address is pasted into the JSON unescaped, so the samples must not contain quotes or
      // backslashes.
      return http_answer(200, "OK", R"({"url":")" + url + R"(","state":"s"})");
    });
    auto begun = auth_begin_login(ctx_);
    ASSERT_FALSE(begun.ok());
    EXPECT_EQ(begun.error(), "Could not open the browser: Not allowed to open url " + url);
  }
  // The refusal comes before the browser is asked, so it has recorded nothing for the four
  // addresses.
  EXPECT_TRUE(browser_.opened.empty());

  answer([](const ReceivedRequest&) {
    return http_answer(200, "OK", R"({"url":"http://h/login","state":"s"})");
  });
  // A browser that cannot be opened: the sign-in goes on, with the reason beside the address.
  browser_.refusal = "No such file or directory";
  // Unlike a forbidden address, this is no failure of the call: the user can still open the
  // returned address by hand.
  auto refused = auth_begin_login(ctx_);
  ASSERT_TRUE(refused.ok()) << refused.error();
  EXPECT_EQ(begin_login_to_json(*refused),
            R"({"url":"http://h/login","state":"s","browserError":"Could not open the browser: )"
            R"(No such file or directory"})");
}

TEST_F(SignInTest, BeginAndPollFailuresCarryTheClientsTexts) {
  answer([](const ReceivedRequest& r) {
    if (r.path() == "/missing/app/session/begin") return http_answer(404, "Not Found");
    if (r.path() == "/broken/app/session/begin") return http_answer(500, "Internal Server Error");
    // The redirect leads back to the same address, so following it never ends and the client has
    // to give up with an error.
    if (r.path() == "/loop/app/session/begin")
      return http_answer(307, "Temporary Redirect", {}, {"Location: " + r.target});
    // The object itself is complete; only the text after it makes the answer unreadable.
    if (r.path() == "/garbage/app/session/begin")
      return http_answer(200, "OK", R"({"url":"http://h/","state":"s"} trailing)");
    // Paths not listed above end here. The poll below relies on it, since
    // /missing/app/session/poll has no answer of its own.
    return http_answer(418, "I'm a teapot");
  });
  const std::string b = base();
  const std::pair<std::string, std::string> cases[] = {
      {b + "/missing",
       "HTTP status client error (404 Not Found) for url (" + b + "/missing/app/session/begin)"},
      {b + "/broken", "HTTP status server error (500 Internal Server Error) for url (" + b +
                          "/broken/app/session/begin)"},
      {b + "/loop", "error following redirect for url (" + b + "/loop/app/session/begin)"},
      {b + "/garbage", "error decoding response body"},
      {silent_base(), "The local Quarn server is not running."},
      {"localhost:8465", "builder error"},
  };
  for (const auto& [base_url, text] : cases) {
    env_.set("QUARN_SERVER_URL", base_url);
    auto begun = auth_begin_login(ctx_);
    ASSERT_FALSE(begun.ok()) << base_url;
    EXPECT_EQ(begun.error(), text);
  }
  env_.set("QUARN_SERVER_URL", b + "/missing");
  auto polled = auth_poll(ctx_, "s");
  ASSERT_FALSE(polled.ok());
  // The address in the text includes the query, so the state shows up in the message.
  EXPECT_EQ(polled.error(), "HTTP status client error (418 I'm a teapot) for url (" + b +
                                "/missing/app/session/poll?state=s)");
}

TEST_F(SignInTest, PollIsPendingUntilTheSessionIsHandedOverOnce) {
  bool approved = false;
  // Captured by reference, so the test can approve the login between two polls without setting a
  // new answer.
  answer([&approved](const ReceivedRequest&) {
    if (!approved) return http_answer(204, "No Content");
    return http_answer(200, "OK",
                       std::string(R"({"token":"tok-123","profile":)") + kProfileJson + "}");
  });
  auto pending = auth_poll(ctx_, "a b+c");
  ASSERT_TRUE(pending.ok());
  // Two levels are told apart: the call succeeded, but it holds no user yet. A 204 therefore means
  // pending and not an error, and no token is stored.
  EXPECT_FALSE(pending.value());
  EXPECT_FALSE(read_session_token(ctx_));
  // The state is encoded as a form value: the space becomes + and the plus sign becomes %2B, so "a
  // b+c" arrives as a+b%2Bc.
  EXPECT_EQ(requests().back().target, "/app/session/poll?state=a+b%2Bc");

  approved = true;
  auto done = auth_poll(ctx_, "a b+c");
  ASSERT_TRUE(done.ok());
  ASSERT_TRUE(done.value());
  EXPECT_EQ(
      optional_user_to_json(*done),
      R"({"id":42,"email":"ada@example.org","displayName":"Ada","provider":"local","avatarUrl":null})");
  // Storing the token is a side effect of the successful poll; the caller gets only the user.
  EXPECT_EQ(read_session_token(ctx_), "tok-123");
}

TEST_F(SignInTest, PollWithoutTokenIsADecodeErrorAndKeepsTheStoredToken) {
  write_session_token(ctx_, "old-token");
  answer([](const ReceivedRequest&) {
    // The profile alone is not enough: the answer is refused as a whole, before the stored token
    // is touched.
    return http_answer(200, "OK", std::string(R"({"profile":)") + kProfileJson + "}");
  });
  auto polled = auth_poll(ctx_, "s");
  ASSERT_FALSE(polled.ok());
  EXPECT_EQ(polled.error(), "error decoding response body");
  EXPECT_EQ(read_session_token(ctx_), "old-token");

  // An empty token is stored as given and reads as signed out.
  answer([](const ReceivedRequest&) {
    return http_answer(200, "OK", std::string(R"({"token":"","profile":)") + kProfileJson + "}");
  });
  ASSERT_TRUE(auth_poll(ctx_, "s").ok());
  // The earlier "old-token" is gone too, so the empty token has replaced it.
  EXPECT_FALSE(read_session_token(ctx_));
}

TEST_F(SignInTest, CurrentUserSendsTheStoredTokenAndNeverChangesIt) {
  EXPECT_FALSE(auth_current_user(ctx_));
  // Without a token the answer is known beforehand, so the service is not asked.
  EXPECT_TRUE(requests().empty());

  write_session_token(ctx_, "tok");
  answer([](const ReceivedRequest& r) {
    if (r.header("Authorization") == "Bearer tok") return http_answer(200, "OK", kProfileJson);
    return http_answer(401, "Unauthorized");
  });
  auto user = auth_current_user(ctx_);
  ASSERT_TRUE(user);
  EXPECT_EQ(user->email, "ada@example.org");
  EXPECT_EQ(requests().back().target, "/app/session/me");

  // Even a 401 only yields no user. The token stays, as the last check of this test shows, so a
  // passing fault of the service does not sign anyone out.
  for (int status : {401, 404}) {
    answer([status](const ReceivedRequest&) { return http_answer(status, "Nope"); });
    EXPECT_FALSE(auth_current_user(ctx_)) << status;
  }
  // A 200 whose body is not a usable profile is treated like a refusal.
  answer([](const ReceivedRequest&) { return http_answer(200, "OK", R"({"id":-1})"); });
  EXPECT_FALSE(auth_current_user(ctx_));
  EXPECT_EQ(read_session_token(ctx_), "tok");
}

TEST_F(SignInTest, LogoutAlwaysRemovesTheTokenFile) {
  write_session_token(ctx_, "tok");
  // The service fails the logout, yet the local token must go all the same.
  answer([](const ReceivedRequest&) { return http_answer(500, "Internal Server Error"); });
  auth_logout(ctx_);
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(requests()[0].method, "POST");
  EXPECT_EQ(requests()[0].target, "/app/session/logout");
  EXPECT_EQ(requests()[0].header("Authorization"), "Bearer tok");
  EXPECT_FALSE(read_session_token(ctx_));

  write_session_token(ctx_, "tok");
  env_.set("QUARN_SERVER_URL", silent_base());
  auth_logout(ctx_);
  // Looking for the file itself is stricter than reading the token, since an empty or damaged file
  // would also read as no token.
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "data" / "session.token"));

  // A whitespace-only token file sends nothing but is still removed.
  test::write_file(tmp_ / "data" / "session.token", " \n");
  env_.set("QUARN_SERVER_URL", base());
  auth_logout(ctx_);
  // Still the one request of the first logout: the second went to an address where nobody answers,
  // and the third had no token to send.
  EXPECT_EQ(requests().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "data" / "session.token"));
}

TEST_F(SignInTest, TrailingSlashOfTheBaseGivesADoubleSlash) {
  env_.set("QUARN_SERVER_URL", base() + "/");
  answer(
      [](const ReceivedRequest&) { return http_answer(200, "OK", R"({"googleEnabled":false})"); });
  EXPECT_TRUE(auth_status().available);
  // The base is joined to "/app/status" as it stands, so its own slash stays and the path begins
  // with two.
  EXPECT_EQ(requests().back().target, "//app/status");
}

}  // namespace
}  // namespace quarn::auth_client
