// The order in which the jobs of many parties are taken, and the threads that take them.
#include "common/fair_queue.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "common/fair_pool.h"

namespace quarn {
namespace {

// A queue whose jobs record their name when run.
class Order {
 public:
  explicit Order(FairShares shares) : queue_(shares) {}
  void push(const std::string& party, const std::string& network, const std::string& name) {
    queue_.push({party, network}, [this, name] { ran_.push_back(name); });
  }
  // Takes the next job and runs it, leaving it counted as running; "" when none is taken.
  std::string take() {
    std::optional<FairQueue::Taken> t = queue_.take();
    if (!t) return "";
    t->job();
    held_.push_back(std::move(*t));
    return ran_.back();
  }
  // Ends the oldest job still counted as running, after `seconds`.
  void end_oldest(double seconds = 0) {
    queue_.done(held_.front(), seconds);
    held_.erase(held_.begin());
  }
  // Ends the job taken last, after `seconds`.
  void end_newest(double seconds) {
    queue_.done(held_.back(), seconds);
    held_.pop_back();
  }
  // Takes and ends jobs one at a time until none is left: their names in that order.
  std::vector<std::string> drain() {
    std::vector<std::string> names;
    for (std::string name; !(name = take()).empty(); end_oldest()) names.push_back(name);
    return names;
  }
  FairQueue& queue() { return queue_; }

 private:
  FairQueue queue_;
  std::vector<std::string> ran_;
  std::vector<FairQueue::Taken> held_;
};

TEST(FairQueue, PartiesTakeTurnsAndEachKeepsItsOwnOrder) {
  Order order({.per_party = 1, .per_network = 3});
  for (int i = 1; i <= 3; ++i) order.push("crowd", "n1", "crowd" + std::to_string(i));
  order.push("ada", "n2", "ada1");
  order.push("ada", "n2", "ada2");
  order.push("bob", "n3", "bob1");
  // The crowd came first, but each party gets one turn a round.
  EXPECT_EQ(order.drain(),
            (std::vector<std::string>{"crowd1", "ada1", "bob1", "crowd2", "ada2", "crowd3"}));
}

TEST(FairQueue, APartyAtItsShareWaitsWhileANewcomerIsTakenAtOnce) {
  Order order({.per_party = 2, .per_network = 8});
  for (int i = 0; i < 50; ++i) order.push("crowd", "n1", "crowd");
  EXPECT_EQ(order.take(), "crowd");
  EXPECT_EQ(order.take(), "crowd");
  EXPECT_EQ(order.take(), "");  // the crowd holds its share
  order.push("ada", "n2", "ada");
  EXPECT_EQ(order.take(), "ada");
  EXPECT_EQ(order.queue().running_for_party("crowd"), 2u);
  EXPECT_EQ(order.queue().waiting(), 48u);
  order.end_oldest();
  EXPECT_EQ(order.take(), "crowd");
}

// Many parties of one network (free accounts, or the addresses of one network) share that
// network's share, and another network's newcomer still finds its turn.
TEST(FairQueue, ANetworkOfManyPartiesHoldsOnlyItsShare) {
  Order order({.per_party = 2, .per_network = 3});
  for (int p = 0; p < 20; ++p) order.push("account" + std::to_string(p), "n1", "n1");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(order.take(), "n1");
  EXPECT_EQ(order.take(), "");
  EXPECT_EQ(order.queue().running_for_network("n1"), 3u);
  order.push("bob", "n2", "bob");
  EXPECT_EQ(order.take(), "bob");
}

// Of the parties waiting, the one with fewer jobs running goes first, then the one whose last
// turn is longest ago.
TEST(FairQueue, TheLeastServedGoesFirst) {
  Order order({.per_party = 4, .per_network = 8});
  order.push("a", "n1", "a1");
  order.push("a", "n1", "a2");
  order.push("b", "n2", "b1");
  order.push("b", "n2", "b2");
  EXPECT_EQ(order.take(), "a1");  // both new: the first in key order
  EXPECT_EQ(order.take(), "b1");  // b has none running
  EXPECT_EQ(order.take(), "a2");  // equal: a's turn is older
  EXPECT_EQ(order.take(), "b2");
  EXPECT_EQ(order.queue().running(), 4u);
  EXPECT_EQ(order.queue().waiting(), 0u);
}

// Turns are not all alike: a party whose jobs take little time gets more turns than parties
// whose jobs take long, for as long as it has used less time than they have; a party new to the
// queue starts level with them, at the end of the round, and saves nothing up.
TEST(FairQueue, APartyOfShortJobsIsNotKeptBehindTheLongOnesOfOthers) {
  Order order({.per_party = 1, .per_network = 8});
  for (const char* party : {"a", "b", "c"}) {
    for (int i = 0; i < 3; ++i) order.push(party, std::string("n-") + party, party);
  }
  for (const char* party : {"a", "b", "c"}) {
    EXPECT_EQ(order.take(), party);
    order.end_oldest(1.0);  // a long job: a page of a large report
  }
  for (int i = 0; i < 3; ++i) order.push("z", "n-z", "z");
  std::string next;
  for (int i = 0; i < 6; ++i) {
    next += order.take();
    order.end_oldest(next.back() == 'z' ? 0.001 : 1.0);
  }
  EXPECT_EQ(next.front(), 'a') << next << ": z joined the round at its end";
  EXPECT_EQ(std::count(next.begin(), next.end(), 'z'), 3)
      << next << ": z has used less time than the others";
}

// A party whose job took long (another user's list page while a crowd held the database) is
// charged for it, but waits only until the others have made up part of it: its next job is not
// kept behind hundreds of a crowd's.
TEST(FairQueue, APartyRunsAtMostALittleAheadOfTheLeastServed) {
  Order order({.per_party = 1, .per_network = 8, .most_ahead = 0.1});
  for (int i = 0; i < 400; ++i) order.push("crowd", "n-crowd", "crowd");
  order.push("user", "n-user", "user");
  EXPECT_EQ(order.take(), "crowd");
  order.end_oldest(0.005);
  EXPECT_EQ(order.take(), "user");
  order.end_oldest(1.0);
  order.push("user", "n-user", "user");
  int before = 0;
  for (std::string name; (name = order.take()) == "crowd"; ++before) order.end_oldest(0.005);
  // 0.1 s of the crowd's jobs of 5 ms, give or take the turn each was charged when it began.
  EXPECT_GE(before, 15);
  EXPECT_LE(before, 22);
}

// A crowd from ever new addresses is a stream of parties new to the queue: each starts level with
// the others, so a party with a job waiting is not passed over again and again.
TEST(FairQueue, AStreamOfNewcomersDoesNotKeepAPartyWaiting) {
  Order order({.per_party = 4, .per_network = 64});
  order.push("ada", "n-ada", "ada");
  order.push("ada", "n-ada", "ada");
  EXPECT_EQ(order.take(), "ada");
  order.end_oldest(0.01);
  int passed_over = 0;
  for (int i = 0; i < 50; ++i) {
    order.push("newcomer" + std::to_string(i), "n" + std::to_string(i), "newcomer");
    const std::string name = order.take();
    order.end_oldest(0.01);
    if (name == "ada") break;
    ++passed_over;
  }
  EXPECT_LE(passed_over, 1);
}

// A party that leaves the queue between its jobs (an export, whose next part is asked for once the
// last one was sent) comes back with the time it used, when it comes back soon: it is not level
// again with a party that has used far less. Time it used alone, with nobody waiting, is not held
// against it.
TEST(FairQueue, APartyThatLeavesBetweenItsJobsKeepsWhatItUsed) {
  struct Case {
    const char* name;
    double remember_seconds;
    std::vector<std::string> order;  // after "b" and "a" have each had a turn
  };
  const Case cases[] = {
      {"back soon", 1.0, {"b", "b", "b", "a"}},
      {"back after it was forgotten", 0.0, {"b", "a", "b", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Order order({.per_party = 1, .per_network = 8, .remember_seconds = c.remember_seconds});
    for (int i = 0; i < 4; ++i) order.push("b", "n-b", "b");
    order.push("a", "n-a", "a");
    EXPECT_EQ(order.take(), "b");
    order.end_oldest(0.01);
    EXPECT_EQ(order.take(), "a");
    order.end_oldest(1.0);  // a's part taken, a has nothing waiting until its client asks again
    order.push("a", "n-a", "a");
    std::vector<std::string> names;
    for (int i = 0; i < 4; ++i) {
      names.push_back(order.take());
      order.end_oldest(0.01);
    }
    EXPECT_EQ(names, c.order);
  }
  // Alone, a uses the pool for long; whoever comes next is level with it, not ahead.
  Order order({.per_party = 1, .per_network = 8});
  for (int i = 0; i < 3; ++i) {
    order.push("a", "n-a", "a");
    EXPECT_EQ(order.take(), "a");
    order.end_oldest(1.0);
  }
  order.push("c", "n-c", "c");
  order.push("c", "n-c", "c");
  order.push("a", "n-a", "a");
  EXPECT_EQ(order.take(), "c");
  order.end_oldest(0.01);
  EXPECT_EQ(order.take(), "a");
}

// Parties that come and go (a crowd from ever new addresses) are remembered only so many at a
// time, the longest gone forgotten first.
TEST(FairQueue, PartiesGoneAreRememberedOnlySoMany) {
  Order order({.per_party = 1, .per_network = 8});
  order.push("b", "n-b", "b");
  EXPECT_EQ(order.take(), "b");  // runs throughout: the level stays where b began
  for (std::size_t i = 0; i < FairQueue::kRemembered + 100; ++i) {
    const std::string party = "p" + std::to_string(i);
    order.push(party, "n-" + party, party);
    EXPECT_EQ(order.take(), party);
    order.end_newest(1.0);  // gone ahead of the level
  }
  EXPECT_EQ(order.queue().remembered(), FairQueue::kRemembered);
  // The last to go is remembered: back, it waits for a newcomer; the first was forgotten.
  const std::string last = "p" + std::to_string(FairQueue::kRemembered + 99);
  order.push(last, "n-last", last);
  order.push("p0", "n-p0", "p0");
  order.push("z", "n-z", "z");
  EXPECT_EQ(order.take(), "p0");
  EXPECT_EQ(order.take(), "z");
  EXPECT_EQ(order.take(), last);
}

// Parties whose jobs take long (pages of large reports) hold all but the last of the long jobs'
// places however many they are; a short job is taken at once beside them.
TEST(FairQueue, LongJobsLeaveRoomForAShortOne) {
  Order order({.per_party = 1, .per_network = 8, .long_jobs = 2, .long_seconds = 0.05});
  for (const char* party : {"a", "b", "c"}) {
    order.push(party, std::string("n-") + party, party);
    order.push(party, std::string("n-") + party, party);
  }
  for (int i = 0; i < 3; ++i) {
    order.take();
    order.end_oldest(1.0);  // each party's first job: now known to be long
  }
  EXPECT_NE(order.take(), "");
  EXPECT_NE(order.take(), "");
  EXPECT_EQ(order.take(), "") << "two long jobs run: the third waits";
  order.push("z", "n-z", "z");
  EXPECT_EQ(order.take(), "z") << "a party of no long job goes beside them";
}

// The parts of a long answer count among the long jobs, however short each is: a crowd of
// quick parts leaves a thread to a short request.
TEST(FairQueue, PartsOfALongAnswerAreLongJobs) {
  FairQueue queue({.per_party = 2, .per_network = 8, .long_jobs = 2, .long_seconds = 0.05});
  for (const char* party : {"a", "b", "c"}) {
    for (int i = 0; i < 2; ++i) queue.push({party, "n", true}, [] {});
  }
  std::vector<FairQueue::Taken> running;
  for (int i = 0; i < 2; ++i) {
    std::optional<FairQueue::Taken> t = queue.take();
    ASSERT_TRUE(t.has_value());
    EXPECT_TRUE(t->long_job);
    running.push_back(std::move(*t));
  }
  EXPECT_FALSE(queue.take().has_value()) << "two parts run: the others wait";
  queue.push({"z", "n"}, [] {});
  std::optional<FairQueue::Taken> z = queue.take();
  ASSERT_TRUE(z.has_value());
  EXPECT_EQ(z->charge.party, "z");
  EXPECT_FALSE(z->long_job);
  queue.done(running.front(), 0.001);
  std::optional<FairQueue::Taken> next = queue.take();
  ASSERT_TRUE(next.has_value()) << "a part ended: the next one runs";
  EXPECT_TRUE(next->long_job);
}

// What makes a party's next job long: its recent jobs' lengths (one short job between long ones
// does not make the next one short), counted on a pool of processor work as the processor time
// they used (a job that waited for the processor beside a crowd's is no long one).
TEST(FairQueue, WhatMakesTheNextJobLong) {
  struct Case {
    const char* name;
    bool by_processor;
    std::vector<std::pair<double, double>> ended;  // each earlier job: seconds, processor seconds
    bool long_next;
  };
  const Case cases[] = {
      {"a long job", false, {{1.0, 1.0}}, true},
      {"a short job", false, {{0.01, 0.01}}, false},
      {"a short job after a long one", false, {{1.0, 1.0}, {0.01, 0.01}}, true},
      {"short jobs long after a long one",
       false,
       {{1.0, 1.0}, {0.01, 0.01}, {0.01, 0.01}, {0.01, 0.01}, {0.01, 0.01}, {0.01, 0.01}},
       false},
      {"a job that waited, by its time", false, {{1.0, 0.002}}, true},
      {"a job that waited, by its processor time", true, {{1.0, 0.002}}, false},
      {"a job that used the processor", true, {{1.0, 0.9}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FairQueue queue({.per_party = 1,
                     .per_network = 8,
                     .long_jobs = 1,
                     .long_seconds = 0.05,
                     .long_by_processor = c.by_processor});
    // A job of the party stays queued throughout, so that it keeps its history.
    queue.push({"a", "n"}, [] {});
    for (auto [seconds, processor] : c.ended) {
      queue.push({"a", "n"}, [] {});
      std::optional<FairQueue::Taken> t = queue.take();
      ASSERT_TRUE(t.has_value());
      queue.done(*t, seconds, processor);
    }
    std::optional<FairQueue::Taken> next = queue.take();
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->long_job, c.long_next);
  }
}

TEST(FairPool, ACrowdAtItsShareLeavesThreadsToOthers) {
  FairPool pool(4, shares_of(4));  // a party may hold two threads
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> crowd_started{0}, crowd_done{0};
  for (int i = 0; i < 20; ++i) {
    pool.post({"crowd", "n1"}, [&] {
      std::unique_lock lock(m);
      ++crowd_started;
      cv.notify_all();
      cv.wait(lock, [&] { return release; });
      ++crowd_done;
    });
  }
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return crowd_started.load() == 2; });
  }
  // Every crowd job that could start is held; another party's job runs meanwhile.
  std::atomic<bool> other_ran{false};
  pool.post({"ada", "n2"}, [&] {
    std::lock_guard lock(m);
    other_ran = true;
    cv.notify_all();
  });
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return other_ran.load(); });
  }
  EXPECT_EQ(crowd_started.load(), 2);
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  pool.stop();
  pool.join();
  EXPECT_GE(crowd_done.load(), 2);
}

TEST(FairPool, StoppingDropsTheJobsThatHaveNotBegun) {
  auto count = std::make_shared<int>(0);
  std::weak_ptr<int> watch = count;
  {
    FairPool pool(1, shares_of(1));
    std::mutex m;
    std::condition_variable cv;
    bool started = false, release = false;
    pool.post({"a", "n"}, [&] {
      std::unique_lock lock(m);
      started = true;
      cv.notify_all();
      cv.wait(lock, [&] { return release; });
    });
    pool.post({"a", "n"}, [count] { ++*count; });
    {
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return started; });
    }
    pool.stop();
    {
      std::lock_guard lock(m);
      release = true;
    }
    cv.notify_all();
    pool.join();
  }
  count.reset();
  EXPECT_TRUE(watch.expired());  // the job that never began was destroyed with the pool
}

// A pool of long work runs its long jobs below the process's priority, so that the system gives
// the processor to short requests first, and its short jobs at the process's priority; other pools
// run everything at the process's priority.
TEST(FairPool, LongJobsRunBelowTheProcessPriority) {
  errno = 0;
  const int base = getpriority(PRIO_PROCESS, 0);
  ASSERT_EQ(errno, 0);
  for (const int nice : {0, 5}) {
    FairPool pool(2, shares_of(2), nice);
    for (const bool part : {false, true}) {  // a part of a long answer is a long job
      std::promise<int> seen;
      pool.post({"a", "n", part}, [&] { seen.set_value(getpriority(PRIO_PROCESS, 0)); });
      EXPECT_EQ(seen.get_future().get(), part ? std::min(base + nice, 19) : base)
          << "nice " << nice << ", part " << part;
    }
  }
}

// In a pool whose long jobs have threads of their own, a thread of either kind takes only its own,
// each in turn: a long job waits for a long thread, however many short ones are free.
TEST(FairQueue, ThreadsOfEachKindTakeOnlyTheirOwnJobs) {
  FairQueue queue({.per_party = 4, .per_network = 8, .long_jobs = 2});
  queue.push({"crowd", "n1", true}, [] {});
  queue.push({"crowd", "n1", true}, [] {});
  queue.push({"crowd", "n1", true}, [] {});
  queue.push({"ada", "n2"}, [] {});
  queue.push({"bob", "n3"}, [] {});
  std::optional<FairQueue::Taken> first_short = queue.take(FairQueue::Takes::short_only);
  ASSERT_TRUE(first_short.has_value());
  EXPECT_FALSE(first_short->long_job);
  EXPECT_NE(first_short->charge.party, "crowd");
  std::optional<FairQueue::Taken> first_long = queue.take(FairQueue::Takes::long_only);
  ASSERT_TRUE(first_long.has_value());
  EXPECT_EQ(first_long->charge.party, "crowd");
  EXPECT_TRUE(first_long->long_job);
  std::optional<FairQueue::Taken> second_short = queue.take(FairQueue::Takes::short_only);
  ASSERT_TRUE(second_short.has_value());
  EXPECT_NE(second_short->charge.party, first_short->charge.party);
  EXPECT_FALSE(queue.take(FairQueue::Takes::short_only).has_value()) << "only long jobs wait";
  ASSERT_TRUE(queue.take(FairQueue::Takes::long_only).has_value());
  EXPECT_FALSE(queue.take(FairQueue::Takes::long_only).has_value()) << "two long jobs run";
  EXPECT_EQ(queue.waiting(), 1u);
}

}  // namespace
}  // namespace quarn
