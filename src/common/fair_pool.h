#pragma once
// Threads that run the jobs of many parties in turn (FairQueue): a party's crowd of jobs waits
// among itself while every other party's next job is taken as soon as a thread is free.
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "common/fair_queue.h"

namespace quarn {

class FairPool {
 public:
  // Starts `threads` threads (at least one); a party may run on `shares.per_party` of them at
  // once, a network on `shares.per_network`. With `nice` above 0 the long jobs (FairShares) run on
  // threads of their own, `shares.long_jobs` of them (at most `threads`), that much below the
  // process's priority, and the `threads` others take only the short jobs: the system then gives
  // a short request (a sign-in, a small page) the processor before a crowd's long work, and that
  // work still runs whenever the processor is free. Threads cannot take their priority back up
  // without privilege, so each keeps its own. Throws std::system_error when a thread cannot start.
  FairPool(std::size_t threads, FairShares shares, int nice = 0);
  // Stops and joins; jobs that have not begun are dropped.
  ~FairPool();
  FairPool(const FairPool&) = delete;
  FairPool& operator=(const FairPool&) = delete;

  void post(const Charge& charge, FairQueue::Job job);
  // The threads end once their running jobs have; jobs that have not begun never do.
  void stop();
  void join();

  std::size_t threads() const { return threads_.size(); }

 private:
  void run(FairQueue::Takes which, int nice);
  // A job came or ended: a thread of each kind looks whether one is now its to take.
  void wake_takers();

  std::mutex mutex_;
  std::condition_variable wake_any_or_short_;
  std::condition_variable wake_long_;
  FairQueue queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The shares of a pool of `threads` threads: a party half of them, a network three quarters,
// long jobs all but one, each at least one; so one crowd never holds every thread, and a short
// job always finds one soon.
FairShares shares_of(std::size_t threads);

}  // namespace quarn
