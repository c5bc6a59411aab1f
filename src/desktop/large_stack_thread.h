#pragma once
// Runs work on a new thread with a stack of a chosen size and waits for it.
#include <cstddef>
#include <functional>

#include "common/result.h"

namespace quarn::desktop {

// The error is the system's text when the thread cannot be started; `work` has run otherwise.
Status run_on_thread_with_stack(size_t stack_bytes, const std::function<void()>& work);

}  // namespace quarn::desktop
