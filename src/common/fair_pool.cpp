#include "common/fair_pool.h"

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

namespace quarn {

namespace {

double thread_processor_seconds() {
  timespec now{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return 0;
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

FairShares shares_of(std::size_t threads) {
  return FairShares{.per_party = std::max<std::size_t>(1, threads / 2),
                    .per_network = std::max<std::size_t>(1, threads * 3 / 4),
                    .long_jobs = std::max<std::size_t>(1, threads - 1)};
}

FairPool::FairPool(std::size_t threads, FairShares shares, int nice) : queue_(shares) {
  threads = std::max<std::size_t>(1, threads);
  const std::size_t long_threads =
      nice > 0 ? std::clamp<std::size_t>(shares.long_jobs, 1, threads) : 0;
  const FairQueue::Takes takes = nice > 0 ? FairQueue::Takes::short_only : FairQueue::Takes::any;
  threads_.reserve(threads + long_threads);
  try {
    for (std::size_t i = 0; i < threads; ++i)
      threads_.emplace_back([this, takes] { run(takes, 0); });
    for (std::size_t i = 0; i < long_threads; ++i) {
      threads_.emplace_back([this, nice] { run(FairQueue::Takes::long_only, nice); });
    }
  } catch (...) {
    stop();
    join();
    throw;
  }
}

FairPool::~FairPool() {
  stop();
  join();
}

void FairPool::post(const Charge& charge, FairQueue::Job job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push(charge, std::move(job));
  }
  wake_takers();
}

void FairPool::wake_takers() {
  // One of each kind: a thread woken for a job it may not take sleeps again, and the one that may
  // is not left asleep.
  wake_any_or_short_.notify_one();
  wake_long_.notify_one();
}

void FairPool::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_any_or_short_.notify_all();
  wake_long_.notify_all();
}

void FairPool::join() {
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
}

void FairPool::run(FairQueue::Takes which, int nice) {
  if (nice > 0) {
    // Per thread on Linux. A thread that cannot lower its priority still does its work, at the
    // priority of the others.
    errno = 0;
    const int base = getpriority(PRIO_PROCESS, 0);
    if (errno == 0) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), base + nice);
  }
  std::condition_variable& wake =
      which == FairQueue::Takes::long_only ? wake_long_ : wake_any_or_short_;
  std::unique_lock lock(mutex_);
  for (;;) {
    std::optional<FairQueue::Taken> taken;
    wake.wait(lock, [&] { return stopping_ || (taken = queue_.take(which)).has_value(); });
    if (stopping_) {
      if (taken) queue_.done(*taken);
      return;
    }
    lock.unlock();
    const auto began = std::chrono::steady_clock::now();
    const double processor_began = thread_processor_seconds();
    taken->job();
    taken->job = nullptr;  // what it captured goes before the next job is taken
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    const double processor = thread_processor_seconds() - processor_began;
    lock.lock();
    queue_.done(*taken, took.count(), processor);
    // A job that ends may let a party or network at its share run its next one.
    if (queue_.waiting() > 0) wake_takers();
  }
}

}  // namespace quarn
