#pragma once
// One fuzz target: a function that takes any bytes and returns 0. It ends the process (through a
// sanitizer, or `expect`) only where a reader went wrong. Built for libFuzzer (QUARN_LIBFUZZER)
// each target is a program of its own; otherwise every target is a named entry of one list,
// which the replay test runs over the target's seed folder.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QUARN_FUZZ_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARN_FUZZ_LEAK_CHECK 1
#endif
#endif
#if QUARN_FUZZ_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace quarn::fuzz {

using TargetFunction = int (*)(const uint8_t* data, std::size_t size);

struct Target {
  const char* name;
  TargetFunction run;
};

// The targets compiled into this program, in no particular order.
std::vector<Target>& targets();

struct Registration {
  Registration(const char* name, TargetFunction run) { targets().push_back({name, run}); }
};

// A reader's answer that breaks what its header promises: the target's finding.
#define QUARN_FUZZ_EXPECT(condition)                                                \
  do {                                                                              \
    if (!(condition)) {                                                             \
      std::fprintf(stderr, "%s:%d: expected %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                 \
    }                                                                               \
  } while (false)

// While one lives, what is allocated is left out of the leak check: for a library's own leak,
// which no caller can free. Nothing without the sanitizers.
class LeaksUnchecked {
 public:
  LeaksUnchecked() { disable(); }
  ~LeaksUnchecked() { enable(); }
  LeaksUnchecked(const LeaksUnchecked&) = delete;
  LeaksUnchecked& operator=(const LeaksUnchecked&) = delete;

 private:
#if QUARN_FUZZ_LEAK_CHECK
  static void disable() { __lsan_disable(); }
  static void enable() { __lsan_enable(); }
#else
  static void disable() {}
  static void enable() {}
#endif
};

}  // namespace quarn::fuzz

#ifdef QUARN_LIBFUZZER
#define QUARN_FUZZ_TARGET(name)                                                  \
  static int quarn_fuzz_##name(const uint8_t* data, std::size_t size);           \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) { \
    return quarn_fuzz_##name(data, size);                                        \
  }                                                                              \
  static int quarn_fuzz_##name(const uint8_t* data, std::size_t size)
#else
#define QUARN_FUZZ_TARGET(name)                                                                \
  static int quarn_fuzz_##name(const uint8_t* data, std::size_t size);                         \
  static const ::quarn::fuzz::Registration quarn_fuzz_registration_##name(#name,               \
                                                                          &quarn_fuzz_##name); \
  static int quarn_fuzz_##name(const uint8_t* data, std::size_t size)
#endif
