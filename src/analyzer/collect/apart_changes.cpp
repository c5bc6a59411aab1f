#include "analyzer/collect/apart_changes.h"

#include <string.h>  // memmem

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace quarn::analyzer {
namespace {

// What the library reads of a text to call it binary, and the size above which it does anyway.
constexpr size_t kBinaryProbe = 8000;
constexpr uint64_t kLargestDiffed = uint64_t{1024} * 1024 * 1023;
// How many base lines one side's changes may be widened by before the question is left to the
// library: bounds the work on texts made of a few lines repeated many times.
constexpr int kMostWidening = 64;
constexpr size_t kBlock = 64;

bool binary(std::string_view text) {
  if (text.size() > kLargestDiffed) return true;
  return std::memchr(text.data(), 0, std::min(text.size(), kBinaryProbe)) != nullptr;
}

bool line_start(std::string_view text, size_t at) { return at == 0 || text[at - 1] == '\n'; }

// How many bytes `a` and `b` share at their start (of the first `n`).
size_t shared_start(const char* a, const char* b, size_t n) {
  size_t i = 0;
  while (i + kBlock <= n && std::memcmp(a + i, b + i, kBlock) == 0) i += kBlock;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// How many bytes the texts ending at `a_end` and `b_end` share at their end (of the last `n`).
size_t shared_end(const char* a_end, const char* b_end, size_t n) {
  size_t i = 0;
  while (i + kBlock <= n && std::memcmp(a_end - i - kBlock, b_end - i - kBlock, kBlock) == 0) {
    i += kBlock;
  }
  while (i < n && *(a_end - 1 - i) == *(b_end - 1 - i)) ++i;
  return i;
}

// One side's middle against the base: what is left between the whole lines the two share at
// their start and at their end. Offsets of line starts (or of a text's end); the two middles
// begin at the same offset, as everything before it is the same bytes.
struct Middle {
  size_t begin;
  size_t base_end;
  size_t side_end;
};

Middle middle_of(std::string_view base, std::string_view side) {
  const size_t shorter = std::min(base.size(), side.size());
  const size_t differs = shared_start(base.data(), side.data(), shorter);
  size_t begin = differs;
  while (begin > 0 && base[begin - 1] != '\n') --begin;
  // The shared end stops at the start of the line where the texts first differ, so that no
  // line counts as shared at both ends.
  const size_t shared =
      shared_end(base.data() + base.size(), side.data() + side.size(), shorter - begin);
  Middle m{begin, base.size() - shared, side.size() - shared};
  if (!line_start(base, m.base_end) || !line_start(side, m.side_end)) {
    // The first shared line is cut: whole shared lines start after the shared end's first
    // break (at the same offset in both texts), if there is one.
    const void* brk = std::memchr(base.data() + m.base_end, '\n', shared);
    const size_t skip =
        brk ? static_cast<size_t>(static_cast<const char*>(brk) - (base.data() + m.base_end)) + 1
            : shared;
    m.base_end += skip;
    m.side_end += skip;
  }
  return m;
}

// Whether `lines` (whole lines of a text, from a line start) holds a line equal to `line`.
bool holds_line(std::string_view lines, std::string_view line) {
  const bool ends_at_break = line.back() == '\n';
  size_t from = 0;
  while (from + line.size() <= lines.size()) {
    const void* hit = memmem(lines.data() + from, lines.size() - from, line.data(), line.size());
    if (!hit) return false;
    const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - lines.data());
    // A line without a break is a text's last: it must end `lines` too.
    if (line_start(lines, at) && (ends_at_break || at + line.size() == lines.size())) return true;
    from = at + 1;
  }
  return false;
}

std::string_view line_at(std::string_view text, size_t at) {
  const void* brk = std::memchr(text.data() + at, '\n', text.size() - at);
  const size_t end =
      brk ? static_cast<size_t>(static_cast<const char*>(brk) - text.data()) + 1 : text.size();
  return text.substr(at, end - at);
}

// The line that ends where the line starting at `at` (> 0) begins.
std::string_view line_before(std::string_view text, size_t at) {
  size_t start = at - 1;
  while (start > 0 && text[start - 1] != '\n') --start;
  return text.substr(start, at - start);
}

// Whether every change of `first` ends strictly before every change of `second` begins, in
// base lines: the first's middle widened down and the second's widened up over the base lines
// equal to a line of their own middles, with at least one base line left between them.
bool ends_before(std::string_view base, std::string_view first_side, const Middle& first,
                 std::string_view second_side, const Middle& second) {
  size_t end = first.base_end;
  size_t begin = second.begin;
  if (end >= begin) return false;
  const auto in_middle = [&](std::string_view side, const Middle& m, std::string_view line) {
    return holds_line(base.substr(m.begin, m.base_end - m.begin), line) ||
           holds_line(side.substr(m.begin, m.side_end - m.begin), line);
  };
  for (int widened = 0; end < begin; ++widened) {
    const std::string_view line = line_at(base, end);
    if (!in_middle(first_side, first, line)) break;
    if (widened == kMostWidening) return false;
    end += line.size();
  }
  for (int widened = 0; begin > end; ++widened) {
    const std::string_view line = line_before(base, begin);
    if (!in_middle(second_side, second, line)) break;
    if (widened == kMostWidening) return false;
    begin -= line.size();
  }
  return end < begin;
}

}  // namespace

bool changes_lie_apart(std::string_view base, std::string_view ours, std::string_view theirs) {
  if (binary(base) || binary(ours) || binary(theirs)) return false;
  if (ours == base || theirs == base) return true;
  const Middle our_middle = middle_of(base, ours);
  const Middle their_middle = middle_of(base, theirs);
  return ends_before(base, ours, our_middle, theirs, their_middle) ||
         ends_before(base, theirs, their_middle, ours, our_middle);
}

}  // namespace quarn::analyzer
