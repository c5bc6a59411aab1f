// Expired sessions and spent or expired mail links are deleted at start-up and then again and
// again, by the service's clock (the test's), while the service answers over HTTP.
#include "auth/core/expired_rows.h"

#include <gmock/gmock.h>

#include "appapi/service_fixture.h"
#include "auth/core/sessions.h"

namespace quarn::test {
namespace {

using namespace std::chrono_literals;

class ExpiredRows : public ServiceTest {
 protected:
  std::string count(std::string_view table) {
    return db_.value("SELECT COUNT(*) FROM " + std::string(table));
  }
  // `n` sessions of the user that ended at `expires_at`, each with a token hash of its own.
  void ended_sessions(uint64_t user, int n, int64_t expires_at) {
    std::string sql = "INSERT INTO sessions (user_id, token_hash, created_at, expires_at) VALUES ";
    for (int i = 0; i < n; ++i) {
      char hash[65];
      std::snprintf(hash, sizeof hash, "%064d", i);
      sql += (i ? ",(" : "(") + std::to_string(user) + ",'" + hash + "',1," +
             std::to_string(expires_at) + ")";
    }
    db_.exec(sql);
  }
  void link(uint64_t user, char fill, int64_t expires_at, std::string used_at) {
    db_.exec(
        "INSERT INTO email_tokens (user_id, purpose, token_hash, created_at, expires_at, "
        "used_at) VALUES (" +
        std::to_string(user) + ", 'reset', '" + std::string(64, fill) + "', 1, " +
        std::to_string(expires_at) + ", " + used_at + ")");
  }
};

TEST_F(ExpiredRows, GoAtStartUpAndAgainLaterWhileTheServiceAnswers) {
  const db::UserRow ada = account("ada@x.org", "correct horse");
  HttpResult signed_in = post_form("/login", "email=ada%40x.org&password=correct+horse&state=");
  const std::string live = session_from(signed_in).value_or("");
  // More ended sessions than one batch deletes; one that ends exactly now.
  ended_sessions(ada.id, 1200, kStart - 1);
  db_.exec("UPDATE sessions SET expires_at = " + std::to_string(kStart) + " WHERE token_hash = '" +
           std::string(63, '0') + "1'");
  link(ada.id, 'u', kStart + 3600, std::to_string(kStart - 5));  // used, not yet expired
  link(ada.id, 'e', kStart, "NULL");                             // unused, ends now
  link(ada.id, 'l', kStart + 1, "NULL");                         // unused, still live
  ASSERT_EQ(count("sessions"), "1201");

  auth::ExpiredRowSweeper sweeper(state_, 20ms);
  sweeper.wait_for_sweeps(1);
  EXPECT_EQ(count("sessions"), "1");
  EXPECT_EQ(db_.value("SELECT expires_at FROM sessions"), std::to_string(kStart + 2592000));
  EXPECT_EQ(count("email_tokens"), "1");
  EXPECT_EQ(db_.value("SELECT token_hash FROM email_tokens"), std::string(64, 'l'));
  EXPECT_EQ(get("/app/session/me", {bearer(live)}).status, 200);

  // Thirty days on, the live session has ended too: a later sweep takes it and the last link.
  at(kStart + auth::kSessionSeconds);
  const uint64_t done = sweeper.sweeps();
  sweeper.wait_for_sweeps(done + 2);  // one that began after the clock moved
  EXPECT_EQ(count("sessions"), "0");
  EXPECT_EQ(count("email_tokens"), "0");
  EXPECT_EQ(get("/app/session/me", {bearer(live)}).status, 401);
  EXPECT_EQ(count("users"), "1") << "accounts stay";
}

}  // namespace
}  // namespace quarn::test
