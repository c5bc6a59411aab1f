#pragma once
// The real program: the built-in application context with the embedded user interface, the
// engine's jobs and the account service's client, started on the shell the factory makes.
#include <functional>
#include <memory>

#include "shell/builder.h"

namespace quarn::trovik_main {

// Ends the process without returning and without waiting for work still running on other
// threads.
[[noreturn]] void run(std::function<std::unique_ptr<shell::AppBuilder>()> create_builder);

}  // namespace quarn::trovik_main
