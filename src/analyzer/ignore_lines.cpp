#include "analyzer/ignore_lines.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "analyzer/polynomial_hash.h"
#include "common/unicode.h"
#include "common/utf8.h"

namespace quarn::analyzer {
namespace {

// What a line's bytes hold, learnt while its end is sought: bits.
struct LineBytes {
  static constexpr uint8_t blank = 1;  // ASCII white space
  static constexpr uint8_t star = 2;
  static constexpr uint8_t slash = 4;
  static constexpr uint8_t high = 8;  // beyond ASCII
  static constexpr uint8_t end = 16;  // '\n'
  static constexpr std::array<uint8_t, 256> kinds = [] {
    std::array<uint8_t, 256> k{};
    for (const unsigned char c : {'\t', '\v', '\f', '\r', ' '}) k[c] = blank;
    k['\n'] = end;
    k['*'] = star;
    k['/'] = slash;
    for (std::size_t c = 0x80; c < k.size(); ++c) k[c] = high;
    return k;
  }();
};

// The line that begins at `at`, and what its bytes hold; `at` moves past its '\n'. A '\r'
// before the '\n' stays in the line: trimming takes it with the other white space.
std::string_view next_line(std::string_view text, std::size_t& at, uint8_t& holds) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const void* end = std::memchr(bytes + at, '\n', text.size() - at);
  const std::size_t i =
      end ? static_cast<std::size_t>(static_cast<const unsigned char*>(end) - bytes) : text.size();
  uint8_t seen = 0;
  for (std::size_t j = at; j < i; ++j) seen |= LineBytes::kinds[bytes[j]];
  const std::string_view line = text.substr(at, i - at);
  at = i + 1;
  holds = seen;
  return line;
}

bool is_ascii_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// trim_white_space, with ends that are ASCII (nearly every line's) judged without decoding.
std::string_view trim_line(std::string_view s) {
  while (!s.empty() && is_ascii_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_blank(s.back())) s.remove_suffix(1);
  if (s.empty() || ((static_cast<unsigned char>(s.front()) | static_cast<unsigned char>(s.back())) &
                    0x80) == 0) {
    return s;
  }
  return trim_white_space(s);
}

// One line's rule as written: its pattern between the slashes that only mark it, and what they
// and a leading '!' said. Views into the file's text: nothing is copied before the rule is kept.
struct LineRule {
  std::string_view pattern;
  bool negated = false;
  bool anchored = false;
  bool trailing_slash = false;
  bool ascii = false;  // the pattern is ASCII
  bool stars = false;  // it holds a '*'
};

// The rule of a trimmed line whose bytes hold `holds`, or nothing for a line that holds none.
std::optional<LineRule> read_rule(std::string_view pattern, uint8_t holds) {
  if (pattern.empty() || pattern.front() == '#') return std::nullopt;
  LineRule rule;
  if (pattern.front() == '!') {
    rule.negated = true;
    pattern.remove_prefix(1);
    if (holds & (LineBytes::blank | LineBytes::high)) pattern = trim_line(pattern);
    if (pattern.empty()) return std::nullopt;
  }
  if (holds & LineBytes::slash) {
    rule.trailing_slash = pattern.back() == '/';
    while (!pattern.empty() && pattern.back() == '/') pattern.remove_suffix(1);
    rule.anchored = !pattern.empty() && pattern.front() == '/';
    while (!pattern.empty() && pattern.front() == '/') pattern.remove_prefix(1);
    if (pattern.empty()) return std::nullopt;
    rule.anchored = rule.anchored || pattern.find('/') != std::string_view::npos;
  }
  rule.ascii = (holds & LineBytes::high) == 0;
  rule.stars = (holds & LineBytes::star) != 0;
  rule.pattern = pattern;
  return rule;
}

// Runs side by side that match what one of them matches are given as that one: "**" twice is
// ".*.*", which is ".*", and a rule of a million stars is a rule of one run. Every run then
// stands between pieces that take characters, so the runs a path can pass without taking a
// character are few, whatever the rule.
class Runs {
 public:
  // The next run of the pattern; `give(run)` for a run held back that it does not take in.
  template <class Give>
  void add(GlobPiece piece, Give give) {
    if (pending_ != GlobPiece::literal) {
      const GlobPiece last = pending_;
      switch (piece) {
        case GlobPiece::folders:
          // "(?:.*/)?" after "(?:.*/)?" or ".*" adds nothing.
          if (last == GlobPiece::folders || last == GlobPiece::any) return;
          break;
        case GlobPiece::any:
          // ".*" after ".*" adds nothing, and takes in a "(?:.*/)?" before it.
          if (last == GlobPiece::any) return;
          if (last == GlobPiece::folders) {
            pending_ = piece;
            return;
          }
          break;
        case GlobPiece::star:
          // "[^/]*" after "[^/]*" adds nothing.
          if (last == GlobPiece::star) return;
          break;
        default:
          break;
      }
      give(last);
    }
    pending_ = piece;
  }

  // Before a piece that takes a character, and at the end: `give(run)` for the run held back.
  template <class Give>
  void end(Give give) {
    if (pending_ != GlobPiece::literal) give(pending_);
    pending_ = GlobPiece::literal;
  }

 private:
  GlobPiece pending_ = GlobPiece::literal;  // held back until the next piece is known; or none
};

// The stars that begin at `i` of `pattern`, added to `runs`; returns where they end. Read two at
// a time, they are "**" runs, the last pair "**/" when a '/' follows it, and an odd one out a
// '*': judged by their number and what follows them, never star by star.
template <class Give>
std::size_t read_stars(std::string_view pattern, std::size_t i, Runs& runs, Give give) {
  std::size_t end = i;
  while (end < pattern.size() && pattern[end] == '*') ++end;
  const std::size_t n = end - i;
  if (n % 2 == 1) {
    if (n > 1) runs.add(GlobPiece::any, give);
    runs.add(GlobPiece::star, give);
  } else {
    if (n > 2) runs.add(GlobPiece::any, give);
    if (end < pattern.size() && pattern[end] == '/') {
      runs.add(GlobPiece::folders, give);
      ++end;
    } else {
      runs.add(GlobPiece::any, give);
    }
  }
  return end;
}

// Calls `run(piece)` for each run ('*', '**', '**/') of `pattern`, merged as Runs merges them,
// and `span(text)` for each stretch between runs, whose characters are pieces of one character
// each ('?' and literals), in their order.
template <class Span, class Run>
void for_each_part(std::string_view pattern, Span span, Run run) {
  Runs runs;
  for (std::size_t i = 0; i < pattern.size();) {
    if (pattern[i] == '*') {
      i = read_stars(pattern, i, runs, run);
      continue;
    }
    std::size_t end = i + 1;
    while (end < pattern.size() && pattern[end] != '*') ++end;
    runs.end(run);
    span(pattern.substr(i, end - i));
    i = end;
  }
  runs.end(run);
}

GlobPattern glob_of(const LineRule& rule) {
  GlobPattern glob;
  glob.anchored = rule.anchored;
  glob.trailing_slash = rule.trailing_slash;
  for_each_part(
      rule.pattern,
      [&glob](std::string_view span) {
        for (std::size_t i = 0; i < span.size();) {
          const char c = span[i];
          if (c == '?') {
            glob.body.push_back(GlobToken{GlobPiece::one, 0});
            ++i;
          } else if (static_cast<unsigned char>(c) < 0x80) {
            glob.body.push_back(GlobToken{GlobPiece::literal, static_cast<char32_t>(c)});
            ++i;
          } else {
            glob.body.push_back(GlobToken{GlobPiece::literal, decode_utf8(span, i)});
          }
        }
      },
      [&glob](GlobPiece piece) {
        glob.body.push_back(GlobToken{piece, 0});
      });
  return glob;
}

// Room for a key written a part at a time.
class KeyBuffer {
 public:
  // Room for `most` bytes and eight more, from the start; the key then has `size` of them.
  char* room(std::size_t most) {
    if (bytes_.size() < most + 8) bytes_.resize(most + 8);
    used_ = 0;
    return bytes_.data();
  }
  void set_size(std::size_t size) { used_ = size; }

  void put(std::string_view part) {
    if (used_ + part.size() > bytes_.size()) bytes_.resize(2 * (used_ + part.size()));
    std::memcpy(bytes_.data() + used_, part.data(), part.size());
    used_ += part.size();
  }
  std::string_view view() const { return std::string_view(bytes_).substr(0, used_); }

 private:
  std::string bytes_;
  std::size_t used_ = 0;
};

// A rule's key, and the states the rule costs, as glob_states counts them. The key is the
// pattern as the matcher takes it, the same bytes for the same pieces, written as the text
// writes them where it can: a literal as its UTF-8, '?' as itself, and runs, whose text varies,
// as "*?", "**?" and "***?" for '*', '**' and '**/' (no literal is '*' or '?', and these codes
// begin no other).
struct RuleKey {
  std::string_view bytes;  // the pattern itself, or what the buffer holds
  std::size_t states = 0;
  bool padded = false;  // eight bytes after it may be read
};

std::string_view run_code(GlobPiece piece) {
  using namespace std::string_view_literals;
  return piece == GlobPiece::star ? "*?"sv : piece == GlobPiece::any ? "**?"sv : "***?"sv;
}

RuleKey key_of(const LineRule& rule, KeyBuffer& buffer) {
  const std::string_view p = rule.pattern;
  // Most patterns are ASCII without runs: their text is their key.
  if (rule.ascii && !rule.stars) return RuleKey{p, 3 + p.size(), false};
  std::size_t states = 3;
  // An ASCII key is at most twice its pattern ('*' is "*?"): written at once, in one pass,
  // unless the pattern is long (a few runs of many stars).
  constexpr std::size_t kAtOnce = 64 << 10;
  if (rule.ascii && p.size() <= kAtOnce) {
    char* const out = buffer.room(2 * p.size());
    char* o = out;
    const auto give = [&](GlobPiece piece) {
      const std::string_view code = run_code(piece);
      std::memcpy(o, "***?", 4);  // every code is a tail of this
      std::memcpy(o, code.data(), code.size());
      o += code.size();
      states += piece == GlobPiece::folders ? 2 : 1;
    };
    Runs runs;
    for (std::size_t i = 0; i < p.size();) {
      if (p[i] == '*') {
        i = read_stars(p, i, runs, give);
        continue;
      }
      // A stretch without stars: a piece a character, as it stands.
      runs.end(give);
      const std::size_t from = i;
      for (; i < p.size() && p[i] != '*'; ++i) *o++ = p[i];
      states += i - from;
    }
    runs.end(give);
    buffer.set_size(static_cast<std::size_t>(o - out));
    return RuleKey{buffer.view(), states, true};
  }
  buffer.room(0);
  for_each_part(
      p,
      [&](std::string_view span) {
        for (std::size_t i = 0; i < span.size(); ++states) {
          if (static_cast<unsigned char>(span[i]) < 0x80) {
            buffer.put(span.substr(i++, 1));
            continue;
          }
          const char32_t literal = decode_utf8(span, i);
          std::string code;
          // Only bytes that are not UTF-8 decode to these: kept apart from the codes of runs.
          if (literal == '*' || literal == '?') code.push_back('\xFF');
          append_utf8(code, literal);
          buffer.put(code);
        }
      },
      [&](GlobPiece piece) {
        states += piece == GlobPiece::folders ? 2 : 1;
        buffer.put(run_code(piece));
      });
  return RuleKey{buffer.view(), states, false};
}

// The key's bytes seven at a time, then its length and the rule's slashes, as the pieces of a
// PolynomialHash: below 2^61.
uint64_t key_hash(const PolynomialHash& hash, const RuleKey& key, const LineRule& rule) {
  const std::string_view bytes = key.bytes;
  uint64_t h = 0;
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 7) {
    uint64_t piece = 0;
    std::memcpy(&piece, bytes.data() + i, 8);
    h = hash.step(h, piece & 0x00FF'FFFF'FFFF'FFFF);
  }
  // The last few bytes, in the order a load puts them.
  uint64_t tail = 0;
  const std::size_t left = bytes.size() - i;
  if (key.padded) {
    std::memcpy(&tail, bytes.data() + i, 8);
    tail &= (uint64_t{1} << (8 * left)) - 1;
  } else {
    for (std::size_t j = bytes.size(); j > i; --j) {
      tail = tail << 8 | static_cast<unsigned char>(bytes[j - 1]);
    }
  }
  const uint64_t slashes = uint64_t{rule.anchored} | uint64_t{rule.trailing_slash} << 1;
  return hash.step(hash.step(h, tail), uint64_t{bytes.size()} << 2 | slashes);
}

// The rules kept so far, found by their key: open addressing over the keys' hashes.
class KeptRules {
 public:
  struct Kept {
    uint64_t hash = 0;
    std::size_t key_begin = 0;  // in keys_
    std::size_t key_size = 0;
    std::size_t line = 0;  // of the rules
    LineRule rule;
  };
  static constexpr uint32_t kNone = UINT32_MAX;

  uint32_t find(std::string_view key, const LineRule& rule, uint64_t hash) const {
    for (std::size_t slot = hash & (slots_.size() - 1); slots_[slot] != 0;
         slot = (slot + 1) & (slots_.size() - 1)) {
      const Kept& k = kept_[slots_[slot] - 1];
      if (k.hash == hash && k.rule.anchored == rule.anchored &&
          k.rule.trailing_slash == rule.trailing_slash &&
          std::string_view(keys_).substr(k.key_begin, k.key_size) == key) {
        return slots_[slot] - 1;
      }
    }
    return kNone;
  }

  uint32_t add(std::string_view key, uint64_t hash, std::size_t line, const LineRule& rule) {
    kept_.push_back(Kept{hash, keys_.size(), key.size(), line, rule});
    keys_.append(key);
    if (2 * kept_.size() > slots_.size()) {
      slots_.assign(2 * slots_.size(), 0);
      for (std::size_t i = 0; i < kept_.size(); ++i) place(i);
    } else {
      place(kept_.size() - 1);
    }
    return static_cast<uint32_t>(kept_.size() - 1);
  }

  Kept& operator[](uint32_t i) { return kept_[i]; }
  std::vector<Kept>& all() { return kept_; }

 private:
  void place(std::size_t i) {
    std::size_t slot = kept_[i].hash & (slots_.size() - 1);
    while (slots_[slot] != 0) slot = (slot + 1) & (slots_.size() - 1);
    slots_[slot] = static_cast<uint32_t>(i + 1);
  }

  std::vector<Kept> kept_;
  std::string keys_;
  std::vector<uint32_t> slots_ = std::vector<uint32_t>(1024);  // kept_ index + 1; 0: free
};

// What lines read before gave, found again by their text: a file that gives lines again (one
// rule again and again) reads each repeat at the cost of a comparison. What a line gave never
// changes: a kept pattern stays kept, and one the budget could not hold never fits later, since
// the room left only shrinks. A slot holds the last line that came to it.
class LineMemo {
 public:
  struct Entry {
    std::string_view line;
    uint64_t hash = 0;
    uint32_t kept = KeptRules::kNone;  // the rule kept for it, or none: left out
    LineRule rule;
  };

  // The line's hash first: a line read long ago is compared only when its hash says it may be
  // the same, so most lines never read the bytes of the one before them in their slot.
  const Entry* find(std::string_view line) const {
    const uint64_t h = hash_of(line);
    const Entry& e = entries_[slot_of(h)];
    return e.hash == h && e.line == line ? &e : nullptr;
  }

  void put(std::string_view line, uint32_t kept, const LineRule& rule) {
    const uint64_t h = hash_of(line);
    entries_[slot_of(h)] = Entry{line, h, kept, rule};
  }

 private:
  static constexpr int kBits = 12;

  // From the line's first and last eight bytes and its length (the whole of a line up to 16
  // bytes): lines made to share a slot only miss it.
  static uint64_t hash_of(std::string_view line) {
    uint64_t first = 0;
    uint64_t last = 0;
    if (line.size() >= 8) {
      std::memcpy(&first, line.data(), 8);
      std::memcpy(&last, line.data() + line.size() - 8, 8);
    } else {
      for (const char c : line) first = first << 8 | static_cast<unsigned char>(c);
    }
    return ((first * 0x9E3779B97F4A7C15) ^ (last * 0xC2B2AE3D27D4EB4F) ^ line.size()) *
           0xD6E8FEB86659FD93;
  }
  static std::size_t slot_of(uint64_t hash) {
    return static_cast<std::size_t>(hash >> (64 - kBits));
  }

  std::vector<Entry> entries_ = std::vector<Entry>(std::size_t{1} << kBits);
};

}  // namespace

ReadIgnoreLines read_ignore_lines(std::string_view text) {
  // Rules are kept in order while the budget holds them; one that would pass it is left out,
  // and a later, smaller one may still be kept. A pattern given again makes its earlier rule
  // idle, since the later one matches wherever it does and decides: only the last is kept, and
  // the budget counts it once, however often a file repeats it. A line costs a pass over its
  // bytes and no copy unless its rule is kept: a file of 16 MiB whose rules the budget mostly
  // leaves out is read at the speed of its bytes.
  KeptRules kept;
  LineMemo memo;
  const PolynomialHash hash_of;  // a file cannot make its keys collide
  // A bit for each kept key's hash, looked at before the table: most lines of a large file are
  // no rule kept, and the bits say so from the cache where the table would be read from memory.
  constexpr std::size_t kKeptBits = std::size_t{1} << 20;  // hashes are below 2^61
  std::vector<uint64_t> maybe_kept(kKeptBits / 64);
  KeyBuffer buffer;
  std::size_t states = 0;
  ReadIgnoreLines read;
  const auto repeat = [&](uint32_t index, const LineRule& rule) {
    kept[index].line = read.count++;
    kept[index].rule = rule;
  };
  for (std::size_t at = 0; at < text.size();) {
    uint8_t holds = 0;
    std::string_view line = next_line(text, at, holds);
    if (holds & (LineBytes::blank | LineBytes::high)) line = trim_line(line);
    if (line.empty() || line.front() == '#') continue;
    if (const LineMemo::Entry* known = memo.find(line)) {
      if (known->kept == KeptRules::kNone) {
        ++read.left_out;
      } else {
        repeat(known->kept, known->rule);
      }
      continue;
    }
    const std::optional<LineRule> rule = read_rule(line, holds);
    if (!rule) continue;
    const RuleKey key = key_of(*rule, buffer);
    const uint64_t hash = key_hash(hash_of, key, *rule);
    const std::size_t bit = hash >> 41;
    if ((maybe_kept[bit / 64] >> (bit % 64)) & 1) {
      if (const uint32_t earlier = kept.find(key.bytes, *rule, hash); earlier != KeptRules::kNone) {
        repeat(earlier, *rule);
        memo.put(line, earlier, *rule);
        continue;
      }
    }
    if (key.states > kIgnoreRulesBudget - states) {
      ++read.left_out;
      memo.put(line, KeptRules::kNone, *rule);
      continue;
    }
    states += key.states;
    maybe_kept[bit / 64] |= uint64_t{1} << (bit % 64);
    memo.put(line, kept.add(key.bytes, hash, read.count++, *rule), *rule);
  }
  std::vector<KeptRules::Kept>& in_order = kept.all();
  std::sort(in_order.begin(), in_order.end(),
            [](const KeptRules::Kept& a, const KeptRules::Kept& b) { return a.line < b.line; });
  read.rules.reserve(in_order.size());
  for (const KeptRules::Kept& k : in_order) {
    read.rules.push_back(IgnoreRule{glob_of(k.rule), k.rule.negated});
  }
  return read;
}

}  // namespace quarn::analyzer
