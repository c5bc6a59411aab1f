#include "desktop/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>

namespace quarn::desktop {
namespace {

using namespace std::chrono_literals;

TEST(TaskPool, SubmitCarriesResultsAndEscapedExceptions) {
  TaskPool pool(4);
  auto value = pool.submit([] { return 42; });
  auto failure = pool.submit([]() -> int { throw std::runtime_error("boom"); });
  EXPECT_EQ(value.get(), 42);
  try {
    failure.get();
    FAIL() << "expected the job's exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "boom");
  }
}

TEST(TaskPool, GrowsWhileEveryThreadIsBusyUpToItsCeiling) {
  // Eight tasks that only finish together: they deadlock unless eight threads run at once.
  TaskPool pool(8);
  std::latch all_started(8);
  std::latch all_done(8);
  for (int i = 0; i < 8; ++i) {
    pool.spawn([&] {
      all_started.arrive_and_wait();
      all_done.count_down();
    });
  }
  all_done.wait();
  EXPECT_LE(pool.thread_count(), 8u);

  // With a ceiling of one, tasks queue behind each other and still all run.
  TaskPool single(1);
  std::vector<std::future<int>> results;
  for (int i = 0; i < 20; ++i) results.push_back(single.submit([i] { return i; }));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(results[i].get(), i);
  EXPECT_EQ(single.thread_count(), 1u);
}

TEST(TaskPool, IdleThreadsLeaveAndBusyOnesAreNotWaitedFor) {
  TaskPool pool(4, 20ms);
  pool.submit([] {}).get();
  pool.wait_for_thread_count(0);  // the thread has left after its idle time

  // Destroying a pool whose task is still blocked returns at once; the task finishes later.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> finish;
  std::future<void> finished = finish.get_future();
  {
    auto busy = std::make_unique<TaskPool>(2);
    busy->spawn([released, &finish] {
      released.wait();
      finish.set_value();
    });
  }
  EXPECT_EQ(finished.wait_for(0s), std::future_status::timeout);
  release.set_value();
  finished.wait();
}

// Set when a thread's own data is freed, the last thing a thread does before it is gone.
struct MarkOnThreadEnd {
  std::atomic<bool>* gone = nullptr;
  ~MarkOnThreadEnd() {
    if (gone) *gone = true;
  }
};

TEST(TaskPool, IdleThreadsHaveEndedWhenThePoolIsDestroyed) {
  // A thread that sat idle is wholly gone, its thread-local data freed, once the pool's
  // destructor returns: nothing of it may still run while the program ends.
  std::atomic<bool> gone{false};
  {
    TaskPool pool(2);
    pool.submit([&] {
          thread_local MarkOnThreadEnd mark;
          mark.gone = &gone;
        })
        .get();
    // The task's answer is ready a moment before its thread is back waiting; until then the
    // thread is still inside the task, and a busy thread is abandoned, not joined.
    pool.wait_for_idle_count(1);
  }
  EXPECT_TRUE(gone.load());

  // The same for a thread that left on its own after its idle time and was not yet joined.
  std::atomic<bool> left{false};
  {
    TaskPool pool(2, 1ms);
    pool.submit([&] {
          thread_local MarkOnThreadEnd mark;
          mark.gone = &left;
        })
        .get();
    pool.wait_for_thread_count(0);
    // A later task gets a thread of its own; the one that left is joined on the way.
    pool.submit([] {}).get();
  }
  EXPECT_TRUE(left.load());
}

}  // namespace
}  // namespace quarn::desktop
