// Which answers no cache may keep: every page of a signed-in user, the export, every answer of the
// app API that depends on a session or carries a token or sign-in state, pages whose forms carry
// a desktop sign-in's state, and every answer that sets or clears the session cookie. Public
// pages stay as they were.
#include <gmock/gmock.h>

#include "appapi/service_fixture.h"
#include "auth/core/app_login.h"
#include "auth/core/sessions.h"

namespace quarn::test {
namespace {

class NotStored : public ServiceTest {};

TEST_F(NotStored, PersonalAnswersCarryNoStore) {
  const std::string session =
      auth::issue_session(*state_, account("ada@x.org", "correct horse", "Ada")).value();
  const std::string doomed =
      auth::issue_session(*state_, account("bob@x.org", "bob password")).value();
  const std::vector<std::string> signed_in = {cookie(session)};
  const std::string pending = auth::begin_app_login(*state_, {"client"})->state;
  // (In this order: the sign-out comes last.)
  const struct {
    const char* what;
    HttpResult result;
    bool personal;
  } cases[] = {
      {"dashboard", get("/dashboard", signed_in), true},
      {"scan list", get("/dashboard/scans", signed_in), true},
      {"a scan's page", get("/scan/none", signed_in), true},
      {"a file's page", get("/scan/none/f/0", signed_in), true},
      {"export", get("/account/export", signed_in), true},
      {"sign-in page of a signed-in visitor", get("/login", signed_in), true},
      {"landing page of a signed-in visitor", get("/", signed_in), true},
      {"sign-in form of a desktop sign-in", get("/login?state=" + pending), true},
      {"desktop sign-in begun", post("/app/session/begin", "", ""), true},
      {"desktop sign-in still pending", get("/app/session/poll?state=" + pending), true},
      {"profile", get("/app/session/me", {bearer(session)}), true},
      {"profile refused", get("/app/session/me"), true},
      {"scan keys", get("/app/scans/keys", {bearer(session)}), true},
      {"sign-in", post_form("/login", "email=ada%40x.org&password=correct+horse&state="), true},
      {"registration", post_form("/register", "email=cy%40x.org&password=cy+password&state="),
       true},
      {"deletion", post_form("/account/delete", "confirmation=bob+password", {cookie(doomed)}),
       true},
      {"sign-out", post_form("/logout", "", signed_in), true},
      {"landing page", get("/"), false},
      {"sign-in form", get("/login"), false},
      {"service status", get("/app/status"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.result.header("Cache-Control"),
              c.personal ? std::optional<std::string>("no-store") : std::nullopt)
        << c.what << " (" << c.result.status << ")";
  }
}

}  // namespace
}  // namespace quarn::test
