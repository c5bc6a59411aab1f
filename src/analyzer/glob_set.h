#pragma once
// Many glob patterns matched against one path at once. Each pattern stands for the anchored
// regular expression the ignore rules translate it into; the set answers which pattern added
// last matches the whole path. All patterns form one automaton whose states are the bits of one
// vector, advanced a code point at a time with word operations over the states still alive, so
// a path costs time in proportion to its length and to the patterns it can still match, never
// to the number of patterns (ten thousand rules cost what a few do), and memory in proportion to
// the patterns' total size. Each set of states met is remembered with where each character led
// from it, within a bound: paths that share folders, or whose characters lead back to sets met
// before, cost a table look-up a character however many patterns are alive.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarn::analyzer {

// One piece of a pattern, as the rules' translation table names it.
enum class GlobPiece : uint8_t {
  literal,  // one character, itself
  one,      // '?': one character other than '/'
  star,     // '*': any run of characters other than '/'
  any,      // '**' not before '/': any run of characters other than a line feed
  folders,  // '**/': any number of leading folders, none included
};

struct GlobToken {
  GlobPiece piece = GlobPiece::literal;
  char32_t literal = 0;  // for GlobPiece::literal
};

struct GlobPattern {
  std::vector<GlobToken> body;
  bool anchored = false;        // "^" rather than "^(?:.*/)?" before the body
  bool trailing_slash = false;  // "/.*$" rather than "(?:/.*)?$" after it
};

// The states one pattern takes in the set; the size a budget of patterns is counted in.
std::size_t glob_states(const GlobPattern& pattern);

// Where characters led before, for one set: glob_set.cpp.
struct GlobMemo;
struct GlobMemoDelete {
  void operator()(GlobMemo* memo) const;
};

// Per-thread working memory of GlobSet::last_match; reused from call to call.
struct GlobScratch {
  std::vector<uint64_t> now;
  std::vector<uint64_t> next;
  std::vector<uint32_t> live;       // words of `now` that may hold states
  std::vector<uint32_t> next_live;  // words of `next` that may hold states
  std::vector<uint8_t> listed;      // per word: in `live` (1) or `next_live` (2)
  // Words of states visited so far: by the steps over characters, by the rounds that add the
  // states reached without one, and by the memo as it stores, compares and restores sets. The
  // work paths cost (tests bound it); a character whose way the memo knows costs none.
  uint64_t words_visited = 0;
  std::unique_ptr<GlobMemo, GlobMemoDelete> memo;
};

class GlobSet {
 public:
  // Built once from the patterns in order; the set is then only read, from any thread.
  explicit GlobSet(const std::vector<GlobPattern>& patterns);

  // The position of the last pattern that matches the whole of `path` (valid UTF-8), or none.
  std::optional<std::size_t> last_match(std::string_view path, GlobScratch& scratch) const;

 private:
  // States to set, word by word: the start states of some patterns.
  using Starts = std::vector<std::pair<uint32_t, uint64_t>>;

  void add_start(Starts& list, uint32_t state);
  void inject(const Starts& list, GlobScratch& s) const;
  struct StartLists;
  void inject_for(const StartLists& starts, std::optional<char32_t> next, GlobScratch& s) const;
  void inject_at(uint8_t where, std::optional<char32_t> next, GlobScratch& s) const;
  void close(GlobScratch& s) const;
  void step(char32_t c, GlobScratch& s) const;
  std::optional<std::size_t> accepted(const GlobScratch& s) const;
  GlobMemo& memo_of(GlobScratch& s) const;

  std::size_t words_ = 0;
  // Per state bit, in words of 64: what each state consumes and where it leads.
  std::vector<uint64_t> ascii_;  // [c * words_ + w]: states that consume the ASCII character c
  std::unordered_map<char32_t, std::vector<std::pair<uint32_t, uint64_t>>> other_;  // the rest
  std::vector<uint64_t> not_slash_;         // consume any character but '/'
  std::vector<uint64_t> not_newline_;       // consume any character but a line feed
  std::vector<uint64_t> loop_not_slash_;    // stay on any character but '/'
  std::vector<uint64_t> loop_not_newline_;  // stay on any character but a line feed
  std::vector<uint64_t> skip_one_;          // reach the next state without a character
  std::vector<uint64_t> skip_two_;          // reach the state after the next one likewise
  std::vector<uint64_t> accept_;
  // Start states by the character their pattern's first state consumes (a literal), or for
  // patterns that begin otherwise; one list for each way a pattern may begin (glob_set.cpp).
  struct StartLists {
    std::vector<Starts> ascii = std::vector<Starts>(128);
    std::unordered_map<char32_t, Starts> other;
    Starts wild;
  };
  StartLists starts_[5];
  std::vector<std::pair<uint32_t, uint32_t>> accepting_;  // (accept state, pattern), by state
  // What a scratch's memo was built for: copies of the set share it, another set never does.
  std::shared_ptr<const int> identity_ = std::make_shared<const int>(0);
};

}  // namespace quarn::analyzer
