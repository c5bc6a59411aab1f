#pragma once
// How many threads of work the machine gives this process at once.

namespace quarn {

// The processors this process may run on: its affinity (a container's CPU set, taskset), not
// every processor the system has, so that threads sized by it do not crowd the few it may use.
// At least one; what the system reports when the affinity cannot be read.
unsigned usable_cores();

}  // namespace quarn
