// The outbox runs jobs on its own threads, nobody waits for them, and closing it ends them.
#include "auth/mail/outbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace quarn::mail {
namespace {

TEST(Outbox, JobsRunOnItsOwnThreadsWithoutThePosterWaiting) {
  SmtpOutbox outbox;
  std::atomic<bool> release{false};
  std::atomic<int> done{0};
  std::thread::id job_thread;
  outbox.post_job([&](std::stop_token) {
    job_thread = std::this_thread::get_id();
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
      while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      saw_stop = true;
    });
    outbox.post_job([&](std::stop_token) { queued_ran = true; });
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
  ASSERT_EQ(outbox.post_job([&](std::stop_token) {
    started = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++ran;
  }),
            Posted::queued);
  // The running job no longer waits: two more fit, the third does not.
  while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
      "could not send confirmation mail: ");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "could not send confirmation mail: could not send: too many mails are waiting to be "
            "sent\n");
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
