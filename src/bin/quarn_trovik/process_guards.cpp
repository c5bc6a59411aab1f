#include "bin/quarn_trovik/process_guards.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

namespace quarn::trovik_main {
namespace {

// Written before any library starts and read by the signal handler alone, which may use
// nothing that allocates or locks.
char g_sentence[320];
std::size_t g_length = 0;

void append(const char* text) {
  const std::size_t n = std::strlen(text);
  if (g_length + n >= sizeof g_sentence) return;
  std::memcpy(g_sentence + g_length, text, n);
  g_length += n;
}

void append_number(unsigned long long value) {
  char digits[24];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && n < sizeof digits);
  char text[25];
  for (std::size_t i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  text[n] = '\0';
  append(text);
}

void on_failed_load(int) {
  ssize_t written = ::write(STDERR_FILENO, g_sentence, g_length);
  (void)written;
  ::_exit(101);
}

// Runs before the initialisers of every library (the executable's .preinit_array): libc is
// ready for system calls, nothing else has started.
[[maybe_unused]] void start_load_guard(int, char**, char**) {
  append("quarn_trovik: could not start: a library it uses stopped while loading");
  rlimit space{};
  if (::getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) {
    append(
        " (the window's web engine reserves more address space than the limit allows: ulimit -v ");
    append_number(space.rlim_cur / 1024);
    append(" KiB; the program needs about 500 MiB: raise the limit, e.g. ulimit -v unlimited)");
  }
  append("\n");
  struct sigaction action {};
  action.sa_handler = on_failed_load;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(SIGILL, &action, nullptr);
}

// Not in a build with AddressSanitizer, whose own start comes from the same table and which
// cannot run under an address-space limit anyway.
#if defined(__SANITIZE_ADDRESS__)
#define QUARN_LOAD_GUARD 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARN_LOAD_GUARD 0
#endif
#endif
#ifndef QUARN_LOAD_GUARD
#define QUARN_LOAD_GUARD 1
#endif
#if QUARN_LOAD_GUARD
[[gnu::used,
  gnu::section(".preinit_array")]] void (*const kStartLoadGuard)(int, char**,
                                                                 char**) = start_load_guard;
#endif

}  // namespace

void end_load_guard() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(SIGILL, &action, nullptr);
}

namespace {

// Nothing here allocates: the failure may be that memory ran out.
[[noreturn]] void on_escaped_failure() {
  const char* what = "an unexpected failure";
  if (std::exception_ptr failure = std::current_exception()) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
      what = "memory ran out";
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
  }
  static char sentence[512];
  int length = std::snprintf(sentence, sizeof sentence, "quarn_trovik: stopped: %s", what);
  rlimit space{};
  if (length > 0 && ::getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) {
    length += std::snprintf(sentence + length, sizeof sentence - static_cast<size_t>(length),
                            " (the limit on its address space, ulimit -v %llu KiB, may be too "
                            "small)",
                            static_cast<unsigned long long>(space.rlim_cur / 1024));
  }
  if (length < 0 || static_cast<size_t>(length) >= sizeof sentence - 1) {
    length = static_cast<int>(sizeof sentence) - 2;
  }
  sentence[length] = '\n';
  ssize_t written = ::write(STDERR_FILENO, sentence, static_cast<size_t>(length) + 1);
  (void)written;
  ::_exit(101);
}

}  // namespace

void exit_on_escaped_failure() { std::set_terminate(on_escaped_failure); }

}  // namespace quarn::trovik_main
