#pragma once
// A migrated database of the test's own and a service state on it, with a clock the test sets.
#include <gtest/gtest.h>

#include <memory>

#include "auth/core/auth_state.h"
#include "auth/db/schema.h"
#include "db/fresh_database.h"

namespace quarn::auth {

class CoreDb : public ::testing::Test {
 protected:
  static constexpr int64_t kStart = 1'700'000'000;

  void SetUp() override {
    auto pool = db::connect_and_migrate(db_.url());
    ASSERT_TRUE(pool.ok()) << pool.error().text();
    state_ = AuthState::create(ServiceConfig{"http://127.0.0.1:8465"}, *pool, clock_);
  }
  void at(int64_t unix_seconds) { clock_.set_millis(unix_seconds * 1000); }
  std::string count(std::string_view table) {
    return db_.value("SELECT COUNT(*) FROM " + std::string(table));
  }
  // An account made the way Google sign-in makes one: no password.
  uint64_t insert_google_account(const std::string& email, const std::string& avatar) {
    db_.exec(
        "INSERT INTO users (email, email_normalized, display_name, avatar_url, provider, "
        "google_sub, created_at, last_login_at) VALUES ('" +
        email + "', '" + email + "', 'G', '" + avatar + "', 'google', 'sub-" + email + "', 1, 1)");
    return std::stoull(db_.value("SELECT LAST_INSERT_ID()"));
  }

  test::FreshDatabase db_;
  FixedClock clock_{kStart * 1000};
  std::shared_ptr<AuthState> state_;
};

}  // namespace quarn::auth
