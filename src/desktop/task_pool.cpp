#include "desktop/task_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace quarn::desktop {

struct TaskPool::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> queue;
  size_t max_threads = 1;
  std::chrono::milliseconds idle_timeout{0};
  size_t threads = 0;
  size_t idle = 0;
  bool stopping = false;
};

TaskPool::TaskPool(size_t max_threads, std::chrono::milliseconds idle_timeout)
    : state_(std::make_shared<State>()) {
  state_->max_threads = max_threads == 0 ? 1 : max_threads;
  state_->idle_timeout = idle_timeout;
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
}

void TaskPool::spawn(std::function<void()> task) {
  bool start_thread = false;
  {
    std::lock_guard lock(state_->mutex);
    state_->queue.push_back(std::move(task));
    if (state_->queue.size() > state_->idle && state_->threads < state_->max_threads) {
      ++state_->threads;
      start_thread = true;
    }
  }
  if (start_thread) {
    std::thread([state = state_] { work(state); }).detach();
  } else {
    state_->wake.notify_one();
  }
}

size_t TaskPool::thread_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->threads;
}

void TaskPool::work(const std::shared_ptr<State>& state) {
  std::unique_lock lock(state->mutex);
  while (true) {
    if (!state->queue.empty()) {
      std::function<void()> task = std::move(state->queue.front());
      state->queue.pop_front();
      lock.unlock();
      try {
        task();
      } catch (...) {
        // A task that wants its failure seen catches it itself (submit does).
      }
      task = nullptr;  // its captures die outside the lock
      lock.lock();
      continue;
    }
    if (state->stopping) break;
    ++state->idle;
    bool woken = state->wake.wait_for(lock, state->idle_timeout,
                                      [&] { return state->stopping || !state->queue.empty(); });
    --state->idle;
    if (!woken) break;
  }
  --state->threads;
}

}  // namespace quarn::desktop
