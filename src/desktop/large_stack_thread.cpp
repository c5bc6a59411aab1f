/*
 * Sets the stack size through pthread attributes, which std::thread has no way to do, and turns a
 * failed pthread call before the join into the system's error text.
 */
#include "desktop/large_stack_thread.h"

#include <pthread.h>

#include "common/files.h"

namespace quarn::desktop {
namespace {

void* call_work(void* work) {
  (*static_cast<const std::function<void()>*>(work))();
  return nullptr;
}

}  // namespace

Status run_on_thread_with_stack(size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return err(os_error_text(rc));
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread{};
  if (rc == 0) {
    rc = pthread_create(&thread, &attr, call_work,
                        const_cast<void*>(static_cast<const void*>(&work)));
  }
  pthread_attr_destroy(&attr);
  if (rc != 0) return err(os_error_text(rc));
  // The thread holds only a pointer to the caller's `work`, so it must end before this returns.
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace quarn::desktop
