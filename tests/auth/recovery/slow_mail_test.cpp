// A mail server that accepts connections and never answers must not hold up the pages that
// send mail: the sends run in the background, and the answer is out while they still wait.
#include "auth/core/sessions.h"
#include "recovery/mail_service_fixture.h"
#include "smtp/silent_server.h"

namespace quarn::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class SlowMailServer : public ServiceTest {
 protected:
  void SetUp() override {
    auth::ServiceConfig config;
    config.smtp = auth::SmtpConfig{.host = "127.0.0.1",
                                   .port = silent_.port(),
                                   .username = "quarn",
                                   .password = "secret",
                                   .from = "noreply@quarn.test",
                                   .starttls = true};
    start(std::move(config));  // the full time-out of 15 s
  }
  SilentServer silent_;
};

TEST_F(SlowMailServer, PagesThatSendMailAnswerWhileTheSendsStillWait) {
  db::UserRow user = account("ada@example.org", "a good password");
  HttpResult forgot = post_form("/forgot", form({{"email", "ada@example.org"}}));
  EXPECT_EQ(forgot.status, 200);
  EXPECT_THAT(forgot.body, HasSubstr("Check your inbox"));
  HttpResult registered =
      post_form("/register",
                form({{"email", "new@example.org"}, {"password", "long enough"}, {"state", ""}}));
  EXPECT_EQ(registered.status, 303);

  // Both sends reached the server and are still waiting for its greeting: neither page waited
  // for its mail.
  ASSERT_TRUE(silent_.wait_accepted(2, std::chrono::seconds(10)));
  EXPECT_EQ(silent_.closed_by_client(), 0);

  // Shutting the service down ends them; each leaves its one line.
  ::testing::internal::CaptureStderr();
  runtime_.reset();
  state_.reset();
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 2) << printed;
  EXPECT_THAT(printed, HasSubstr("could not send password reset mail: could not send: "));
  EXPECT_THAT(printed, HasSubstr("could not send confirmation mail: could not send: "));
  EXPECT_TRUE(silent_.wait_closed_by_client(2, std::chrono::seconds(10)));
}

}  // namespace
}  // namespace quarn::test
