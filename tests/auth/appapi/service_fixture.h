#pragma once
// The app API and the website sign-in served on a loopback port against a migrated database of
// the test's own, talked to over HTTP. The service's clock is the test's.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/core/accounts.h"
#include "auth/core/auth_state.h"
#include "auth/db/schema.h"
#include "auth/mail/outbox.h"
#include "auth/server/build_router.h"
#include "auth/server/server.h"
#include "db/fresh_database.h"
#include "test_http_client.h"

namespace quarn::test {

inline std::string bearer(std::string_view token) {
  return "Authorization: Bearer " + std::string(token);
}
inline std::string cookie(std::string_view token) {
  return "Cookie: quarn_session=" + std::string(token);
}

// The session token of a quarn_session Set-Cookie header, or none.
inline std::optional<std::string> session_from(const HttpResult& r) {
  std::optional<std::string> set = r.header("Set-Cookie");
  constexpr std::string_view kPrefix = "quarn_session=";
  if (!set || !set->starts_with(kPrefix)) return std::nullopt;
  return set->substr(kPrefix.size(), set->find(';') - kPrefix.size());
}

class ServiceTest : public ::testing::Test {
 protected:
  static constexpr int64_t kStart = 1'700'000'000;

  void SetUp() override { start(auth::ServiceConfig{}); }
  void TearDown() override {
    if (runtime_) runtime_->shutdown();
  }

  // Serves with `config`; an empty public URL becomes the service's own loopback address.
  // `mail` applies to the service's mails; `pool`, when given, replaces the migrated pool (the
  // schema is migrated all the same); `serve` are the server's options.
  void start(auth::ServiceConfig config, mail::TransportOptions mail = {},
             std::shared_ptr<db::Pool> pool = nullptr, server::ServeOptions serve = {}) {
    if (runtime_) runtime_->shutdown();
    auto runtime = server::Runtime::create({.io_threads = 1, .worker_threads = 4});
    ASSERT_TRUE(runtime.ok()) << runtime.error();
    runtime_ = std::move(runtime).value();
    auto listener = server::bind_listener(*runtime_, "127.0.0.1", 0);
    ASSERT_TRUE(listener.ok()) << listener.error();
    port_ = listener->port();
    auto migrated = db::connect_and_migrate(db_.url());
    ASSERT_TRUE(migrated.ok()) << migrated.error().text();
    if (!pool) pool = *migrated;
    if (config.public_url.empty()) config.public_url = base_url();
    state_ = auth::AuthState::create(std::move(config), std::move(pool), clock_,
                                     std::make_unique<mail::SmtpOutbox>(std::move(mail)));
    server::serve(*runtime_, std::move(listener).value(), server::build_router(state_),
                  std::move(serve));
  }

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  HttpResult get(std::string_view path, std::vector<std::string> headers = {}) {
    return http_call({.url = base_url() + std::string(path), .headers = std::move(headers)});
  }
  HttpResult post(std::string_view path, std::string_view type, std::string body,
                  std::vector<std::string> headers = {}) {
    if (!type.empty()) headers.push_back("Content-Type: " + std::string(type));
    return http_call({.method = "POST",
                      .url = base_url() + std::string(path),
                      .headers = std::move(headers),
                      .body = std::move(body)});
  }
  HttpResult post_form(std::string_view path, std::string body,
                       std::vector<std::string> headers = {}) {
    return post(path, "application/x-www-form-urlencoded", std::move(body), std::move(headers));
  }
  HttpResult post_json(std::string_view path, std::string body,
                       std::vector<std::string> headers = {}) {
    return post(path, "application/json", std::move(body), std::move(headers));
  }

  db::UserRow account(std::string_view email, std::string_view password,
                      std::string_view name = "Ada") {
    auto user = auth::register_user(*state_, email, password, name);
    EXPECT_TRUE(user.ok());
    return user.ok() ? *user : db::UserRow{};
  }

  // What the browser that got `signed_in` (the page of a sign-in that carried the desktop
  // sign-in `app_state`) answers when the visitor confirms it: POST /login/approve with the
  // session cookie that page set.
  HttpResult confirm_app_sign_in(const HttpResult& signed_in, std::string_view app_state,
                                 std::vector<std::string> headers = {}) {
    const std::optional<std::string> token = session_from(signed_in);
    EXPECT_TRUE(token) << signed_in.body;
    headers.push_back(cookie(token.value_or("")));
    return post_form("/login/approve", "state=" + std::string(app_state), std::move(headers));
  }

  void at(int64_t unix_seconds) { clock_.set_millis(unix_seconds * 1000); }

  FreshDatabase db_;
  FixedClock clock_{kStart * 1000};
  std::unique_ptr<server::Runtime> runtime_;
  uint16_t port_ = 0;
  std::shared_ptr<auth::AuthState> state_;
};

}  // namespace quarn::test
