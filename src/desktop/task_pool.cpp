#include "desktop/task_pool.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace quarn::desktop {

struct TaskPool::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable settled;  // a thread took a task, became idle or left
  std::deque<std::function<void()>> queue;
  size_t max_threads = 1;
  std::chrono::milliseconds idle_timeout{0};
  size_t threads = 0;
  size_t idle = 0;
  size_t running = 0;  // threads inside a task
  bool stopping = false;
  std::map<std::thread::id, std::thread> live;
  std::vector<std::thread> left;  // threads that have left their loop, still to be joined
};

namespace {

// Joins threads that have left their loop: each is at most finishing its own clean-up (its
// thread-local data, the Git library's among it).
void join_all(std::vector<std::thread> threads) {
  for (std::thread& t : threads) {
    if (t.joinable()) t.join();
  }
}

}  // namespace

TaskPool::TaskPool(size_t max_threads, std::chrono::milliseconds idle_timeout)
    : state_(std::make_shared<State>()) {
  state_->max_threads = max_threads == 0 ? 1 : max_threads;
  state_->idle_timeout = idle_timeout;
}

TaskPool::~TaskPool() {
  std::vector<std::thread> left;
  {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->wake.notify_all();
    // Idle threads leave now and are joined, so none is still ending when the program ends;
    // threads inside a task are abandoned, as ever.
    state_->settled.wait(lock, [&] { return state_->threads == state_->running; });
    for (auto& [id, thread] : state_->live) thread.detach();
    left.swap(state_->left);
  }
  join_all(std::move(left));
}

void TaskPool::spawn(std::function<void()> task) {
  std::vector<std::thread> left;
  {
    std::lock_guard lock(state_->mutex);
    left.swap(state_->left);
    state_->queue.push_back(std::move(task));
    if (state_->queue.size() > state_->idle && state_->threads < state_->max_threads) {
      // Registered before the thread can take the lock to leave.
      std::thread thread([state = state_] { work(state); });
      state_->live.emplace(thread.get_id(), std::move(thread));
      ++state_->threads;
    } else {
      state_->wake.notify_one();
    }
  }
  join_all(std::move(left));
}

size_t TaskPool::thread_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->threads;
}

void TaskPool::wait_for_thread_count(size_t threads) const {
  std::unique_lock lock(state_->mutex);
  state_->settled.wait(lock, [&] { return state_->threads == threads; });
}

void TaskPool::wait_for_idle_count(size_t idle) const {
  std::unique_lock lock(state_->mutex);
  state_->settled.wait(lock, [&] { return state_->idle == idle; });
}

void TaskPool::work(const std::shared_ptr<State>& state) {
  std::unique_lock lock(state->mutex);
  while (true) {
    if (!state->queue.empty()) {
      std::function<void()> task = std::move(state->queue.front());
      state->queue.pop_front();
      ++state->running;
      state->settled.notify_all();
      lock.unlock();
      try {
        task();
      } catch (...) {
        // A task that wants its failure seen catches it itself (submit does).
      }
      task = nullptr;  // its captures die outside the lock
      lock.lock();
      --state->running;
      continue;
    }
    if (state->stopping) break;
    ++state->idle;
    state->settled.notify_all();
    bool woken = state->wake.wait_for(lock, state->idle_timeout,
                                      [&] { return state->stopping || !state->queue.empty(); });
    --state->idle;
    if (!woken) break;
  }
  --state->threads;
  auto self = state->live.find(std::this_thread::get_id());
  state->left.push_back(std::move(self->second));
  state->live.erase(self);
  state->settled.notify_all();
}

}  // namespace quarn::desktop
