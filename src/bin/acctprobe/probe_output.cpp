#include "bin/acctprobe/probe_output.h"

#include <cstdio>
#include <cstdlib>

namespace quarn::acctprobe {

namespace {

void line(std::FILE* stream, std::string_view a, std::string_view b = {}) {
  std::string text;
  text.reserve(a.size() + b.size() + 1);
  text += a;
  text += b;
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// Ends the process at once: the in-process service is abandoned with it, so no destructor may
// run while its threads still work.
[[noreturn]] void leave(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace

void group(std::string_view name) { line(stdout, "== " + std::string(name), " =="); }

void ok(std::string_view text) { line(stdout, "  ok   ", text); }

void fail(std::string_view text) {
  line(stderr, "  FAIL ", text);
  leave(kCheckFailed);
}

void check(bool condition, std::string_view text) {
  if (!condition) fail(text);
  ok(text);
}

void stop(std::string_view step) {
  line(stderr, step);
  leave(kStopped);
}

void stop(std::string_view step, std::string_view error) {
  line(stderr, step, ": " + std::string(error));
  leave(kStopped);
}

}  // namespace quarn::acctprobe
