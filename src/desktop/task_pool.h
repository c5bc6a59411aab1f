#pragma once
// The async runtime of the desktop program: an elastic pool of threads that grows while every
// thread is busy (up to a ceiling) and lets threads go after they sat idle for a while. Work
// still running when the program ends is simply abandoned: a pool destroyed while busy lets those
// threads finish and exit on their own, and joins only its idle ones (so that none is still
// ending, its thread-local data half freed, when the program ends).
#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace quarn::desktop {

class TaskPool {
 public:
  explicit TaskPool(size_t max_threads,
                    std::chrono::milliseconds idle_timeout = std::chrono::seconds(10));
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Runs `task` on a pool thread; an exception escaping it is swallowed.
  void spawn(std::function<void()> task);

  // Runs `f` on a pool thread; its result, or the exception it threw, arrives in the future.
  template <class F>
  auto submit(F f) -> std::future<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
    std::future<R> result = task->get_future();
    spawn([task] { (*task)(); });
    return result;
  }

  // Threads alive right now (busy or idle).
  size_t thread_count() const;
  // Block until that many threads are alive, or wait for a task: a thread has left after its
  // idle time, or is back waiting after its task.
  void wait_for_thread_count(size_t threads) const;
  void wait_for_idle_count(size_t idle) const;

 private:
  struct State;
  static void work(const std::shared_ptr<State>& state);
  std::shared_ptr<State> state_;
};

// Async commands run on `workers`; the analyses' long blocking jobs on `blocking`, so that they
// never hold a worker.
struct Runtime {
  TaskPool workers{64};
  TaskPool blocking{512};
};

}  // namespace quarn::desktop
