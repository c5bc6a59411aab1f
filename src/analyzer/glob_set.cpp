#include "analyzer/glob_set.h"

#include <algorithm>
#include <numeric>
#include <random>
#include <span>
#include <unordered_map>

#include "common/utf8.h"

namespace quarn::analyzer {
namespace {

constexpr std::size_t kWordBits = 64;
// Words beyond the last state, so that a state's neighbours can be read without a test.
constexpr std::size_t kPadWords = 2;

uint32_t word_of(std::size_t state) { return static_cast<uint32_t>(state / kWordBits); }
uint64_t bit_of(std::size_t state) { return uint64_t{1} << (state % kWordBits); }

void set(std::vector<uint64_t>& mask, std::size_t state) { mask[word_of(state)] |= bit_of(state); }

// Where a pattern may begin, and the first piece of its body that takes a state.
struct Placed {
  enum Start { anchored, unanchored, in_first_folder, in_any_folder, anywhere } start;
  std::size_t from = 0;
};

// "^(?:.*/)?", the start of an unanchored pattern, is what one that begins with '**/' begins
// with, anchored or not. A leading '*' followed by a character can have taken any part of a
// folder: such a pattern starts, without it, at every position of the path it could have reached
// (of the first folder when anchored), where that character decides; a leading '**' followed by
// a character, at every position before the path's first line feed. None keeps states alive
// along the path, which ordinary rules ("*.log", "**/build", "**.min.js") would otherwise do
// for every character.
Placed place(const GlobPattern& p) {
  Placed placed{p.anchored ? Placed::anchored : Placed::unanchored, 0};
  if (p.body.size() > 1 && p.body[0].piece == GlobPiece::folders) {
    placed = Placed{Placed::unanchored, 1};
  }
  const std::size_t f = placed.from;
  if (p.body.size() > f + 1 && p.body[f + 1].piece == GlobPiece::literal) {
    if (p.body[f].piece == GlobPiece::star) {
      placed.start =
          placed.start == Placed::anchored ? Placed::in_first_folder : Placed::in_any_folder;
      placed.from = f + 1;
    } else if (p.body[f].piece == GlobPiece::any) {
      placed.start = Placed::anywhere;
      placed.from = f + 1;
    }
  }
  return placed;
}

std::size_t placed_states(const GlobPattern& p, const Placed& placed) {
  std::size_t states = 3;
  for (std::size_t i = placed.from; i < p.body.size(); ++i) {
    states += p.body[i].piece == GlobPiece::folders ? 2 : 1;
  }
  return states;
}

}  // namespace

std::size_t glob_states(const GlobPattern& pattern) {
  // The start, one state per piece (two for '**/': its run and its '/'), and two for the tail:
  // its '/' and the run after it.
  std::size_t states = 3;
  for (const GlobToken& t : pattern.body) states += t.piece == GlobPiece::folders ? 2 : 1;
  return states;
}

GlobSet::GlobSet(const std::vector<GlobPattern>& patterns) {
  std::vector<Placed> placed;
  placed.reserve(patterns.size());
  for (const GlobPattern& p : patterns) placed.push_back(place(p));
  // Patterns that start alike and begin with the same character lie side by side, those that
  // begin with a wildcard apart: a path then wakes only the words of the patterns that can
  // match it there.
  std::vector<std::size_t> order(patterns.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  const auto key = [&](std::size_t i) {
    const GlobToken& first = patterns[i].body[placed[i].from];
    const uint64_t literal = first.piece == GlobPiece::literal ? uint64_t{first.literal} + 1 : 0;
    return (uint64_t{placed[i].start} << 32) | literal;
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return key(a) < key(b); });

  std::size_t total = 0;
  for (std::size_t i = 0; i < patterns.size(); ++i) total += placed_states(patterns[i], placed[i]);
  words_ = (total + kWordBits - 1) / kWordBits;
  const std::size_t size = words_ + kPadWords;
  ascii_.assign(128 * size, 0);
  for (auto* mask : {&not_slash_, &not_newline_, &loop_not_slash_, &loop_not_newline_, &skip_one_,
                     &skip_two_, &accept_}) {
    mask->assign(size, 0);
  }
  const auto literal = [&](std::size_t state, char32_t c) {
    if (c < 128) {
      ascii_[c * size + word_of(state)] |= bit_of(state);
      return;
    }
    auto& list = other_[c];
    if (list.empty() || list.back().first != word_of(state)) list.emplace_back(word_of(state), 0);
    list.back().second |= bit_of(state);
  };
  // A run: it consumes its characters one at a time and stays, and may also be empty.
  const auto run = [&](std::size_t state, bool newline_ends_it) {
    set(newline_ends_it ? not_newline_ : not_slash_, state);
    set(newline_ends_it ? loop_not_newline_ : loop_not_slash_, state);
    set(skip_one_, state - 1);
  };

  std::size_t state = 0;
  for (const std::size_t index : order) {
    const GlobPattern& p = patterns[index];
    const std::span<const GlobToken> body = std::span(p.body).subspan(placed[index].from);
    StartLists& starts = starts_[placed[index].start];
    if (body.front().piece != GlobPiece::literal) {
      add_start(starts.wild, state);
    } else if (const char32_t c = body.front().literal; c < 128) {
      add_start(starts.ascii[c], state);
    } else {
      add_start(starts.other[c], state);
    }
    ++state;
    for (const GlobToken& t : body) {
      switch (t.piece) {
        case GlobPiece::literal:
          literal(state, t.literal);
          break;
        case GlobPiece::one:
          set(not_slash_, state);
          break;
        case GlobPiece::star:
          run(state, false);
          break;
        case GlobPiece::any:
          run(state, true);
          break;
        case GlobPiece::folders:
          // "(?:.*/)?": a run and a '/', or neither.
          run(state, true);
          set(skip_two_, state - 1);
          ++state;
          literal(state, '/');
          break;
      }
      ++state;
    }
    // "(?:/.*)?$", or "/.*$" after a trailing slash: a '/' and a run, whose state accepts, or
    // (without the slash) neither, where the body's last state accepts.
    const auto accepts = [&](std::size_t at) {
      set(accept_, at);
      accepting_.emplace_back(static_cast<uint32_t>(at), static_cast<uint32_t>(index));
    };
    if (!p.trailing_slash) accepts(state - 1);
    literal(state, '/');
    ++state;
    run(state, true);
    accepts(state);
    ++state;
  }
}

void GlobSet::add_start(Starts& list, uint32_t state) {
  if (list.empty() || list.back().first != word_of(state)) list.emplace_back(word_of(state), 0);
  list.back().second |= bit_of(state);
}

void GlobSet::inject(const Starts& list, GlobScratch& s) const {
  for (const auto& [word, bits] : list) {
    if (!s.listed[word]) {
      s.listed[word] = 1;
      s.live.push_back(word);
    }
    s.now[word] |= bits;
  }
}

// Starts the patterns of `starts` that may begin before the character `next` (none at the
// path's end): one whose first state consumes a literal only when `next` is that literal.
void GlobSet::inject_for(const StartLists& starts, std::optional<char32_t> next,
                         GlobScratch& s) const {
  inject(starts.wild, s);
  if (!next) return;
  if (*next < 128) {
    inject(starts.ascii[*next], s);
  } else if (const auto found = starts.other.find(*next); found != starts.other.end()) {
    inject(found->second, s);
  }
}

// Adds the states reached without a character: empty runs, and skipped '**/' and tails.
void GlobSet::close(GlobScratch& s) const {
  for (bool grew = true; grew;) {
    grew = false;
    s.words_visited += s.live.size();
    for (std::size_t i = 0; i < s.live.size(); ++i) {
      const uint32_t w = s.live[i];
      const uint64_t v = s.now[w];
      const uint64_t one = v & skip_one_[w];
      const uint64_t two = v & skip_two_[w];
      if ((one | two) == 0) continue;
      const uint64_t here = (one << 1) | (two << 2);
      if (here & ~v) {
        s.now[w] = v | here;
        grew = true;
      }
      const uint64_t above = (one >> 63) | (two >> 62);
      if (above & ~s.now[w + 1]) {
        if (!s.listed[w + 1]) {
          s.listed[w + 1] = 1;
          s.live.push_back(w + 1);
        }
        s.now[w + 1] |= above;
        grew = true;
      }
    }
  }
}

// Consumes `c`: every live state passes to the next state if that one takes `c`, and a run
// stays if it takes `c`.
void GlobSet::step(char32_t c, GlobScratch& s) const {
  const std::size_t size = words_ + kPadWords;
  const uint64_t* literal = c < 128 ? &ascii_[c * size] : nullptr;
  const bool slash = c == '/';
  const bool newline = c == '\n';
  const auto takes = [&](uint32_t w) {
    uint64_t m = literal ? literal[w] : 0;
    if (!slash) m |= not_slash_[w];
    if (!newline) m |= not_newline_[w];
    return m;
  };
  const auto put = [&](uint32_t w, uint64_t bits) {
    if (bits == 0) return;
    if (s.listed[w] != 2) {
      s.listed[w] = 2;
      s.next_live.push_back(w);
    }
    s.next[w] |= bits;
  };
  s.words_visited += s.live.size();
  for (const uint32_t w : s.live) {
    const uint64_t v = s.now[w];
    if (v == 0) continue;
    uint64_t stay = 0;
    if (!slash) stay |= loop_not_slash_[w];
    if (!newline) stay |= loop_not_newline_[w];
    put(w, ((v << 1) & takes(w)) | (v & stay));
    if (v >> 63) put(w + 1, 1 & takes(w + 1));
  }
  if (!literal) {
    if (const auto found = other_.find(c); found != other_.end()) {
      for (const auto& [w, bits] : found->second) {
        const uint64_t carry = w > 0 ? s.now[w - 1] >> 63 : 0;
        put(w, ((s.now[w] << 1) | carry) & bits);
      }
    }
  }
  for (const uint32_t w : s.live) {
    s.now[w] = 0;
    if (s.listed[w] == 1) s.listed[w] = 0;
  }
  s.live.clear();
  std::swap(s.now, s.next);
  std::swap(s.live, s.next_live);
  for (const uint32_t w : s.live) s.listed[w] = 1;
}

// What the paths matched so far have met: the sets of live states after a character (before the
// next position's starts are added), each with where it stands, and which set each character
// led to from it, so that a character met again from the same set is one look-up. Paths share
// folders, and characters that wake nothing lead a set back to itself: most characters of most
// paths are look-ups, however many states are alive. What the memo holds is bounded; when full
// it starts afresh, so a path that meets a new set at every character costs what it costs
// without the memo and the sets' copies besides.
struct GlobMemo {
  static constexpr uint32_t kNone = UINT32_MAX;
  static constexpr int64_t kUnknown = -2;
  static constexpr int64_t kNoMatch = -1;
  // About what the memo may hold: tens of the largest sets the rules' budget allows, or
  // thousands of small ones.
  static constexpr std::size_t kBytes = std::size_t{4} << 20;

  // Where a position of the path stands, as far as the patterns' starts care: bits.
  static constexpr uint8_t at_start = 1;           // the path's start
  static constexpr uint8_t after_slash = 2;        // after a '/' with no line feed before it
  static constexpr uint8_t clean = 4;              // no line feed so far
  static constexpr uint8_t in_first_folder = 8;    // no '/' so far
  static constexpr uint8_t folder_reachable = 16;  // no line feed before the last '/'
  static constexpr uint8_t path_start = at_start | clean | in_first_folder | folder_reachable;

  static uint8_t where_after(uint8_t where, char32_t c) {
    const bool was_clean = where & clean;
    uint8_t next = 0;
    if (was_clean && c == '/') next |= after_slash;
    if (c == '/') {
      if (was_clean) next |= folder_reachable;
    } else {
      next |= where & (in_first_folder | folder_reachable);
    }
    if (was_clean && c != '\n') next |= clean;
    return next;
  }

  struct Node {
    uint32_t begin = 0;  // its set: words[begin, begin + size) and their bits
    uint32_t size = 0;
    uint64_t hash = 0;
    uint8_t where = 0;
    int64_t answer = kUnknown;  // the last pattern that matches a path ending here
  };

  std::weak_ptr<const int> owner;
  std::vector<Node> nodes;
  std::vector<uint32_t> words;
  std::vector<uint64_t> bits;
  std::vector<uint32_t> ascii;  // [node * 128 + c]: where the ASCII character c leads
  std::unordered_map<uint64_t, uint32_t> other;               // node << 21 | c: where c leads
  std::vector<uint32_t> index = std::vector<uint32_t>(1024);  // node + 1 by hash; 0: free
  std::size_t bytes = 0;
  uint64_t generation = 0;  // one more each time the memo starts afresh
  // Mixed into the sets' hashes: paths and rules cannot be made to give many sets one hash.
  uint64_t key = [] {
    std::random_device random;
    return uint64_t{random()} << 32 | random();
  }();

  void clear() {
    nodes.clear();
    words.clear();
    bits.clear();
    ascii.clear();
    other.clear();
    std::fill(index.begin(), index.end(), 0);
    bytes = 0;
    ++generation;
  }

  uint32_t next(uint32_t node, char32_t c) const {
    if (c < 128) return ascii[std::size_t{node} * 128 + c];
    const auto found = other.find(uint64_t{node} << 21 | c);
    return found == other.end() ? kNone : found->second;
  }

  void set_next(uint32_t node, char32_t c, uint32_t to) {
    if (c < 128) {
      ascii[std::size_t{node} * 128 + c] = to;
    } else {
      other.emplace(uint64_t{node} << 21 | c, to);
      bytes += 48;
    }
  }

  static uint64_t mix(uint64_t x) {
    x ^= x >> 32;
    x *= 0xD6E8FEB86659FD93;
    x ^= x >> 32;
    return x;
  }

  std::size_t slot_of(uint64_t hash) const { return hash & (index.size() - 1); }

  void place(uint32_t node) {
    std::size_t slot = slot_of(nodes[node].hash);
    while (index[slot] != 0) slot = (slot + 1) & (index.size() - 1);
    index[slot] = node + 1;
  }

  // The node of the live set in `s` standing at `where`: found, or added. The set stays in `s`.
  uint32_t intern(GlobScratch& s, uint8_t where) {
    // Summed over words, so that the order of `live` does not matter.
    uint64_t hash = mix(key + where);
    uint32_t size = 0;
    for (const uint32_t w : s.live) {
      if (s.now[w] == 0) continue;
      hash += mix(s.now[w] ^ ((uint64_t{w} + key) * 0x9E3779B97F4A7C15));
      ++size;
    }
    s.words_visited += s.live.size();
    const auto same = [&](const Node& n) {
      if (n.hash != hash || n.where != where || n.size != size) return false;
      s.words_visited += size;
      for (uint32_t i = n.begin; i < n.begin + size; ++i) {
        if (s.now[words[i]] != bits[i]) return false;
      }
      return true;
    };
    for (std::size_t slot = slot_of(hash); index[slot] != 0;
         slot = (slot + 1) & (index.size() - 1)) {
      if (same(nodes[index[slot] - 1])) return index[slot] - 1;
    }
    const std::size_t cost = sizeof(Node) + 128 * sizeof(uint32_t) + 8 + 12 * size;
    if (bytes + cost > kBytes) clear();
    bytes += cost;
    const auto node = static_cast<uint32_t>(nodes.size());
    nodes.push_back(Node{static_cast<uint32_t>(words.size()), size, hash, where, kUnknown});
    for (const uint32_t w : s.live) {
      if (s.now[w] == 0) continue;
      words.push_back(w);
      bits.push_back(s.now[w]);
    }
    s.words_visited += size;
    ascii.resize(ascii.size() + 128, kNone);
    if (2 * nodes.size() > index.size()) {
      index.assign(2 * index.size(), 0);
      for (uint32_t n = 0; n < nodes.size(); ++n) place(n);
    } else {
      place(node);
    }
    return node;
  }

  // Puts the node's set into `s`, which holds none.
  void load(uint32_t node, GlobScratch& s) const {
    const Node& n = nodes[node];
    for (uint32_t i = n.begin; i < n.begin + n.size; ++i) {
      s.now[words[i]] = bits[i];
      s.listed[words[i]] = 1;
      s.live.push_back(words[i]);
    }
    s.words_visited += n.size;
  }

  // Leaves `s` holding no state.
  static void drop(GlobScratch& s) {
    for (const uint32_t w : s.live) {
      s.now[w] = 0;
      s.listed[w] = 0;
    }
    s.words_visited += s.live.size();
    s.live.clear();
  }
};

void GlobMemoDelete::operator()(GlobMemo* memo) const { delete memo; }

// The scratch's memo, made afresh unless it was built for this set.
GlobMemo& GlobSet::memo_of(GlobScratch& s) const {
  const std::size_t size = words_ + kPadWords;
  if (s.now.size() < size) {
    s.now.assign(size, 0);
    s.next.assign(size, 0);
    s.listed.assign(size, 0);
  }
  if (!s.memo) s.memo.reset(new GlobMemo);
  GlobMemo& m = *s.memo;
  if (m.owner.owner_before(identity_) || identity_.owner_before(m.owner)) {
    m.clear();
    m.owner = identity_;
  }
  return m;
}

// Unanchored patterns start at the path's start and after every '/' with no line feed before it
// ("^(?:.*/)?"), anchored ones at the start only; those placed after a leading '*' at every
// position of the first folder, or of any folder whose '/' has no line feed before it.
void GlobSet::inject_at(uint8_t where, std::optional<char32_t> next, GlobScratch& s) const {
  using M = GlobMemo;
  if (where & M::at_start) inject_for(starts_[Placed::anchored], next, s);
  if (where & (M::at_start | M::after_slash)) inject_for(starts_[Placed::unanchored], next, s);
  if (where & M::in_first_folder) inject_for(starts_[Placed::in_first_folder], next, s);
  if (where & M::folder_reachable) inject_for(starts_[Placed::in_any_folder], next, s);
  if (where & M::clean) inject_for(starts_[Placed::anywhere], next, s);
}

std::optional<std::size_t> GlobSet::accepted(const GlobScratch& s) const {
  std::optional<std::size_t> last;
  for (const uint32_t w : s.live) {
    for (uint64_t m = s.now[w] & accept_[w]; m != 0; m &= m - 1) {
      const auto state = static_cast<uint32_t>(w * kWordBits + __builtin_ctzll(m));
      const auto found = std::lower_bound(accepting_.begin(), accepting_.end(),
                                          std::pair<uint32_t, uint32_t>(state, 0));
      if (!last || found->second > *last) last = found->second;
    }
  }
  return last;
}

std::optional<std::size_t> GlobSet::last_match(std::string_view path, GlobScratch& s) const {
  if (words_ == 0) return std::nullopt;
  GlobMemo& m = memo_of(s);
  uint32_t node = m.intern(s, GlobMemo::path_start);  // `s` holds no state: the empty set
  bool held = true;                                   // whether `s` holds the node's set
  for (std::size_t at = 0; at < path.size();) {
    const auto byte = static_cast<unsigned char>(path[at]);
    char32_t c = byte;
    if (byte < 0x80) {
      ++at;
    } else {
      c = decode_utf8(path, at);
    }
    if (const uint32_t to = m.next(node, c); to != GlobMemo::kNone) {
      if (held) GlobMemo::drop(s);
      held = false;
      node = to;
      continue;
    }
    if (!held) m.load(node, s);
    const uint8_t where = m.nodes[node].where;
    inject_at(where, c, s);
    close(s);
    step(c, s);
    const uint64_t generation = m.generation;
    const uint32_t to = m.intern(s, GlobMemo::where_after(where, c));
    if (m.generation == generation) m.set_next(node, c, to);
    node = to;
    held = true;
  }
  GlobMemo::Node& end = m.nodes[node];
  if (end.answer == GlobMemo::kUnknown) {
    if (!held) m.load(node, s);
    held = true;
    inject_at(end.where, std::nullopt, s);
    close(s);
    const std::optional<std::size_t> last = accepted(s);
    end.answer = last ? static_cast<int64_t>(*last) : GlobMemo::kNoMatch;
  }
  if (held) GlobMemo::drop(s);
  if (end.answer == GlobMemo::kNoMatch) return std::nullopt;
  return static_cast<std::size_t>(end.answer);
}

}  // namespace quarn::analyzer
