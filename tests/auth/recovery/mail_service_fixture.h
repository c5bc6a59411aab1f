#pragma once
// The account service with a mail server (the fixture's receiver, STARTTLS with AUTH), served
// over HTTP against a database of the test's own.
#include <gmock/gmock.h>

#include <string>
#include <string_view>

#include "appapi/service_fixture.h"
#include "auth/pages/escape.h"
#include "smtp/smtp_receiver.h"

namespace quarn::test {

inline constexpr std::string_view kTooMany =
    "Too many attempts. Please wait a few minutes and try again.";
inline constexpr std::string_view kMailNotSetUp =
    "Email is not set up on this server yet, so password reset is unavailable. Please get in "
    "touch instead.";

// "a=1&b=2" with every value URL-encoded.
inline std::string form(std::initializer_list<std::pair<std::string_view, std::string_view>> f) {
  std::string out;
  for (const auto& [name, value] : f) {
    if (!out.empty()) out += '&';
    out += name;
    out += '=';
    out += pages::url_encode(value);
  }
  return out;
}

inline std::string error_box(std::string_view text) {
  return R"(<div class="err" id="form-error" role="alert">)" + pages::html_escape(text) + "</div>";
}

inline std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

class MailServiceTest : public ServiceTest {
 protected:
  void SetUp() override {
    auth::ServiceConfig config;
    config.smtp = receiver_.starttls_settings();
    start(std::move(config), receiver_.trusted());
  }

  // Until every mail started so far has been sent or has failed.
  void settle() { state_->mail_outbox->wait_idle(); }

  // The one line of a mail body that is a link of this service.
  std::string link_in(const ReceivedMail& mail) const {
    const std::size_t at = mail.body.find(base_url() + "/");
    EXPECT_NE(at, std::string::npos) << mail.body;
    if (at == std::string::npos) return {};
    return mail.body.substr(at, mail.body.find('\n', at) - at);
  }
  std::string token_in(const ReceivedMail& mail) const {
    const std::string link = link_in(mail);
    const std::size_t at = link.find("?token=");
    return at == std::string::npos ? std::string() : link.substr(at + 7);
  }

  std::string count(std::string_view sql_where_table) {
    return db_.value("SELECT COUNT(*) FROM " + std::string(sql_where_table));
  }
  uint64_t google_account(const std::string& email) {
    db_.exec(
        "INSERT INTO users (email, email_normalized, display_name, provider, google_sub, "
        "created_at) VALUES ('" +
        email + "', '" + email + "', 'G', 'google', 'sub-" + email + "', 1)");
    return std::stoull(db_.value("SELECT id FROM users WHERE email = '" + email + "'"));
  }

  SmtpReceiver receiver_;
};

}  // namespace quarn::test
