// The in-memory hand-off of a browser sign-in to the desktop program.
#include "auth/core/app_login.h"

#include <gtest/gtest.h>

#include <regex>

namespace quarn::auth {
namespace {

constexpr int64_t kStart = 1'700'000'000;

class AppLogin : public ::testing::Test {
 protected:
  void at(int64_t unix_seconds) { clock_.set_millis(unix_seconds * 1000); }

  FixedClock clock_{kStart * 1000};
  std::shared_ptr<AuthState> state_ =
      AuthState::create(ServiceConfig{"http://127.0.0.1:8465"}, nullptr, clock_);
  UserProfile ada_{7, "Ada@x.org", "Ada", "local", std::nullopt};
};

TEST_F(AppLogin, BeginGivesTheLoginUrlWithAFreshState) {
  BeginLogin a = *begin_app_login(*state_);
  BeginLogin b = *begin_app_login(*state_);
  EXPECT_TRUE(std::regex_match(a.state, std::regex("[0-9a-f]{64}")));
  EXPECT_EQ(a.url, "http://127.0.0.1:8465/login?state=" + a.state);
  EXPECT_NE(a.state, b.state);
  EXPECT_TRUE(app_login_pending(*state_, a.state));
  EXPECT_TRUE(app_login_pending(*state_, b.state));
  EXPECT_FALSE(app_login_pending(*state_, ""));
  EXPECT_FALSE(app_login_pending(*state_, a.state + " "));
}

TEST_F(AppLogin, BeginDropsEntriesOlderThan600Seconds) {
  BeginLogin approved = *begin_app_login(*state_);
  approve_app_login(*state_, approved.state, "token", ada_);
  at(kStart + 1);
  BeginLogin unapproved = *begin_app_login(*state_);

  at(kStart + 601);  // `approved` is 601 s old, `unapproved` exactly 600 s
  EXPECT_TRUE(begin_app_login(*state_));
  EXPECT_FALSE(app_login_pending(*state_, approved.state));
  EXPECT_TRUE(app_login_pending(*state_, unapproved.state));
  at(kStart + 602);
  EXPECT_TRUE(begin_app_login(*state_));
  EXPECT_FALSE(app_login_pending(*state_, unapproved.state));
}

TEST_F(AppLogin, AgeDecidesWhatIsDroppedEvenWhenTheClockWentBack) {
  at(kStart + 100);
  BeginLogin late = *begin_app_login(*state_);
  at(kStart);  // the clock was set back
  BeginLogin early = *begin_app_login(*state_);
  at(kStart + 50);
  BeginLogin middle = *begin_app_login(*state_);
  approve_app_login(*state_, middle.state, "token", ada_);

  at(kStart + 651);  // early is 651 s old, middle 601 s, late 551 s
  EXPECT_TRUE(begin_app_login(*state_));
  EXPECT_FALSE(app_login_pending(*state_, early.state));
  EXPECT_FALSE(app_login_pending(*state_, middle.state));
  EXPECT_TRUE(app_login_pending(*state_, late.state));
}

TEST_F(AppLogin, BeginIsRefusedWhileTheMostStatesArePending) {
  std::vector<std::string> states;
  for (std::size_t i = 0; i < PendingLogins::kMaxPending; ++i) {
    std::optional<BeginLogin> begun = begin_app_login(*state_);
    ASSERT_TRUE(begun) << i;
    states.push_back(begun->state);
  }
  EXPECT_EQ(begin_app_login(*state_), std::nullopt);
  // Everything pending stays usable.
  approve_app_login(*state_, states.front(), "token", ada_);
  EXPECT_TRUE(app_login_pending(*state_, states.back()));

  // A collected state makes room for one more.
  ASSERT_TRUE(poll_app_login(*state_, states.front()));
  EXPECT_TRUE(begin_app_login(*state_));
  EXPECT_EQ(begin_app_login(*state_), std::nullopt);

  // So do states that are old enough to be dropped.
  at(kStart + 601);
  EXPECT_TRUE(begin_app_login(*state_));
  EXPECT_FALSE(app_login_pending(*state_, states.back()));
}

TEST_F(AppLogin, PollHandsTheApprovalOutOnce) {
  BeginLogin begun = *begin_app_login(*state_);
  EXPECT_EQ(poll_app_login(*state_, "wbo-z-wozb-eykff"), std::nullopt);
  EXPECT_EQ(poll_app_login(*state_, begun.state), std::nullopt);
  EXPECT_TRUE(app_login_pending(*state_, begun.state));

  approve_app_login(*state_, begun.state, "first", ada_);
  UserProfile grace{8, "grace@x.org", "Grace", "google", "https://img/g.png"};
  approve_app_login(*state_, begun.state, "second", grace);
  EXPECT_EQ(poll_app_login(*state_, begun.state), (PollLogin{"second", grace}));
  EXPECT_EQ(poll_app_login(*state_, begun.state), std::nullopt);
  EXPECT_FALSE(app_login_pending(*state_, begun.state));
}

TEST_F(AppLogin, ApprovingAnUnknownStateChangesNothing) {
  BeginLogin begun = *begin_app_login(*state_);
  approve_app_login(*state_, begun.state.substr(1), "token", ada_);
  EXPECT_FALSE(app_login_pending(*state_, begun.state.substr(1)));
  EXPECT_EQ(poll_app_login(*state_, begun.state), std::nullopt);
  EXPECT_EQ(poll_app_login(*state_, begun.state.substr(1)), std::nullopt);
}

TEST_F(AppLogin, ApproveForUserRefusesAStateThatIsNoLongerPending) {
  // Refused before the account is looked up: no storage is needed (the state has none).
  auto r = approve_for_user(*state_, "unknown-state", 1);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            AuthError::validation("This sign-in request has expired. Start again from the app."));
}

}  // namespace
}  // namespace quarn::auth
