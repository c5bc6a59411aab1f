// The outbox runs jobs on its own threads, nobody waits for them, and closing it ends them.
#include "auth/mail/outbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "logs/log_lines.h"
#include "wait/eventually.h"

namespace quarn::mail {
namespace {

using test::eventually;

// A held job waits for the test to let it go, or for the outbox to close: a test that stops
// early leaves no job behind that would hold the outbox's close.
bool held_until(const std::atomic<bool>& release, std::stop_token stop) {
  return eventually([&] { return release.load() || stop.stop_requested(); });
}

TEST(Outbox, JobsRunOnItsOwnThreadsWithoutThePosterWaiting) {
  SmtpOutbox outbox;
  std::atomic<bool> release{false};
  std::atomic<int> done{0};
  std::thread::id job_thread;
  outbox.post_job([&](std::stop_token stop) {
    job_thread = std::this_thread::get_id();
    EXPECT_TRUE(held_until(release, stop));
    ++done;
  });
  // post() came back while the job is still held.
  EXPECT_EQ(done.load(), 0);
  release = true;
  outbox.wait_idle();
  EXPECT_EQ(done.load(), 1);
  EXPECT_NE(job_thread, std::this_thread::get_id());
}

TEST(Outbox, ClosingStopsTheRunningJobAndDropsQueuedOnes) {
  std::atomic<bool> started{false};
  std::atomic<bool> saw_stop{false};
  std::atomic<bool> queued_ran{false};
  {
    SmtpOutbox outbox({}, 1);
    outbox.post_job([&](std::stop_token stop) {
      started = true;
      saw_stop = eventually([&] { return stop.stop_requested(); });
    });
    outbox.post_job([&](std::stop_token) { queued_ran = true; });
    ASSERT_TRUE(eventually([&] { return started.load(); }));
  }
  EXPECT_TRUE(saw_stop.load());
  EXPECT_FALSE(queued_ran.load());
}

TEST(Outbox, PastItsLimitMailsAreTurnedAwayWithTheirFailureLineUntilThereIsRoom) {
  using Posted = SmtpOutbox::Posted;
  SmtpOutbox outbox({}, 1, 2);
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
  std::atomic<int> ran{0};
  auto counted = [&](std::stop_token) { ++ran; };
  ASSERT_EQ(outbox.post_job([&](std::stop_token stop) {
    started = true;
    EXPECT_TRUE(held_until(release, stop));
    ++ran;
  }),
            Posted::queued);
  // The running job no longer waits: two more fit, the third does not.
  ASSERT_TRUE(eventually([&] { return started.load(); }));
  EXPECT_EQ(outbox.post_job(counted), Posted::queued);
  EXPECT_EQ(outbox.post_job(counted), Posted::queued);
  EXPECT_EQ(outbox.post_job(counted), Posted::full);
  std::atomic<bool> composed{false};
  testing::internal::CaptureStderr();
  outbox.post(
      {},
      [&]() -> std::optional<auth::OutgoingMail> {
        composed = true;
        return std::nullopt;
      },
      "could not send confirmation mail: ", LogRequest{"203.0.113.5", "POST", "/account/verify"});
  EXPECT_EQ(test::without_log_times(testing::internal::GetCapturedStderr()),
            "203.0.113.5 \"POST /account/verify\" could not send confirmation mail: could not "
            "send: too many mails are waiting to be sent\n");
  release = true;
  outbox.wait_idle();
  EXPECT_EQ(ran.load(), 3);
  EXPECT_FALSE(composed.load());
  EXPECT_EQ(outbox.post_job(counted), Posted::queued);
  outbox.wait_idle();
  EXPECT_EQ(ran.load(), 4);
}

}  // namespace
}  // namespace quarn::mail
