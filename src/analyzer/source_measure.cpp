#include "analyzer/source_measure.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analyzer/code_scan.h"
#include "analyzer/entities.h"
#include "analyzer/function_spans.h"
#include "analyzer/language.h"
#include "analyzer/text_lines.h"
#include "common/unicode.h"
#include "common/utf8.h"

namespace quarn::analyzer {
namespace {

uint32_t saturate(uint64_t n) {
  return static_cast<uint32_t>(std::min<uint64_t>(n, std::numeric_limits<uint32_t>::max()));
}

constexpr bool is_ascii_word_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A line without its leading white space: not blank, no comment, no directive or attribute.
bool is_code_start(std::string_view t) {
  if (t.empty() || t[0] == '*' || t[0] == '#') return false;
  return !(t[0] == '/' && t.size() > 1 && (t[1] == '/' || t[1] == '*'));
}

// Byte by byte, for a word `w` as long as `word`: a library comparison of such short words
// costs more than the comparison itself.
template <std::size_t N>
bool is_word(std::string_view w, const char (&word)[N]) {
  for (std::size_t i = 0; i + 1 < N; ++i) {
    if (w[i] != word[i]) return false;
  }
  return true;
}

bool is_decision_word(std::string_view w) {
  switch (w.size()) {
    case 2:
      return is_word(w, "if") || is_word(w, "or");
    case 3:
      return is_word(w, "for") || is_word(w, "and");
    case 4:
      return is_word(w, "elif") || is_word(w, "case") || is_word(w, "when");
    case 5:
      return is_word(w, "while") || is_word(w, "catch");
    case 6:
      return is_word(w, "rescue");
    case 7:
      return is_word(w, "foreach");
    default:
      return false;
  }
}

// Byte length of the UTF-8 sequence a lead byte opens.
std::size_t sequence_width(unsigned char lead) {
  return lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
}

// End of the word (a run of Unicode alphanumerics and '_') that starts at `i`; `i` itself when
// no word starts there.
std::size_t word_end(std::string_view s, std::size_t i) {
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (!is_ascii_word_char(c)) break;
      ++i;
      continue;
    }
    if (i + sequence_width(c) > s.size()) break;  // a cut sequence is no letter
    std::size_t next = i;
    if (!is_alphanumeric(decode_utf8(s, next))) break;
    i = next;
  }
  return i;
}

struct LeadingBlanks {
  std::size_t spaces = 0;
  std::size_t tabs = 0;
};

// The blanks a line begins with, read once for every use.
struct Indent {
  LeadingBlanks blanks;    // tabs and spaces in any mix, up to the first other character
  std::size_t run = 0;     // the spaces before anything else (a tab ends the run)
  std::size_t column = 0;  // with tabs to the next multiple of 8
  bool tab_first = false;
};

Indent indent_of(std::string_view line) {
  Indent in;
  for (const char c : line) {
    if (c == ' ') {
      ++in.blanks.spaces;
      ++in.column;
      if (in.blanks.tabs == 0) ++in.run;
    } else if (c == '\t') {
      if (in.blanks.spaces == 0 && in.blanks.tabs == 0) in.tab_first = true;
      ++in.blanks.tabs;
      in.column = (in.column / 8 + 1) * 8;
    } else {
      break;
    }
  }
  return in;
}

// The nesting levels of the code lines that begin a statement. A level is the line's tabs plus
// its spaces counted in indent units. The unit is the widest run of spaces that begins a line
// (a tab ends the run) of which at least 95 in 100 such runs are a multiple, or 4 without such
// lines (or with fewer than 1 in 20 of the indented lines): a stray line of one or two blanks
// among a file indented by four, or the " * " of a block comment, counted each real level four
// or two times over where the smallest run was taken. The smallest run stays the unit where no
// run explains the lines that well.
// The unit is known only after the last line, so the most spaces seen after each count of tabs
// are kept: no other line can be the deepest.
class Indentation {
 public:
  // A line that begins a statement: its blanks say its level and tell the unit.
  void add(const Indent& in) {
    if (in.tab_first) ++tab_lines_;
    if (in.run > 0) {
      ++runs_;
      if (in.run < kCountedRuns) ++run_counts_[in.run];
      smallest_run_ = smallest_run_ == 0 ? in.run : std::min(smallest_run_, in.run);
    }
    add_level(in.blanks);
  }

  // A level given as tabs and spaces that no line's own blanks show (they tell no unit).
  void add_level(LeadingBlanks b) {
    std::size_t& most = b.tabs < kFewTabs ? few_tabs_[b.tabs] : many_tabs_[b.tabs];
    most = std::max(most, b.spaces + 1);  // 0: no line with that many tabs
  }

  std::size_t unit() const {
    // In a file indented by tabs, the few lines that begin with spaces are aligned, not
    // indented: no unit can be read from them.
    if (runs_ == 0 || runs_ * 20 < runs_ + tab_lines_) return 4;
    for (std::size_t unit = kWidestUnit; unit >= 1; --unit) {
      if (run_counts_[unit] == 0) continue;
      uint64_t multiples = 0;
      for (std::size_t run = unit; run < kCountedRuns; run += unit) multiples += run_counts_[run];
      if (multiples * 100 >= runs_ * 95) return unit;
    }
    return smallest_run_;
  }

  uint32_t deepest_level() const {
    const std::size_t unit = this->unit();
    uint64_t deepest = 0;
    const auto level = [&](std::size_t tabs, std::size_t most) {
      if (most > 0) deepest = std::max<uint64_t>(deepest, tabs + (most - 1) / unit);
    };
    for (std::size_t tabs = 0; tabs < kFewTabs; ++tabs) level(tabs, few_tabs_[tabs]);
    for (const auto& [tabs, most] : many_tabs_) level(tabs, most);
    return saturate(deepest);
  }

 private:
  static constexpr std::size_t kFewTabs = 64;
  static constexpr std::size_t kWidestUnit = 16;
  static constexpr std::size_t kCountedRuns = 1024;  // longer runs count as no multiple
  uint64_t runs_ = 0;                                // lines that begin with a space
  uint64_t tab_lines_ = 0;                           // lines that begin with a tab
  std::size_t smallest_run_ = 0;
  std::array<uint64_t, kCountedRuns> run_counts_{};
  // By count of tabs: the most spaces after them + 1.
  std::array<std::size_t, kFewTabs> few_tabs_{};
  std::map<std::size_t, std::size_t> many_tabs_;
};

// Where the lines that begin a statement stand. A line continues a statement that an earlier
// line began: inside an open parenthesis or bracket (Python: any bracket), after a line that
// ends with a backslash (a macro body, a shell command), and in the brace languages after a
// line that ends with an operator or a comma, when the line begins with one (a chained call, a
// condition, a ternary's branch, a stream's next <<), or when it is indented deeper than a
// continuing line before it that opened no block. Such a line is aligned with what it
// continues; its indentation is no nesting. The lines of a block opened inside an argument
// list (a lambda, a callback) are aligned with the argument too: their level is that of the
// statement holding the list plus the blocks opened since. Brackets and operators are known
// only where comments and strings are (not in language `other`).
class Statements {
 public:
  explicit Statements(Language language) : language_(language) {}

  // Called for every line in turn; the answer counts for code lines (`code_line`), and only
  // they are remembered as the line before the next. `level` is set for a line that begins a
  // statement inside an argument list's block.
  bool next(const LineCode& line, const Indent& indent, bool code_line,
            std::optional<LeadingBlanks>& level) {
    bool continues = false;
    level.reset();
    if (code_line) {
      const std::size_t column = indent.column;
      continues = backslash_ || inside_brackets() ||
                  (braces() && (operator_ends_ || begins_with_operator(line.code) ||
                                (last_continues_ && !opened_block_ && column > last_column_)));
      last_continues_ = continues;
      last_column_ = column;
      if (!continues) {
        anchor_ = indent.blanks;
        if (!open_.empty() && open_.back().outer != kNone) {
          const LeadingBlanks outer = open_[open_.back().outer].anchor;
          anchor_ = LeadingBlanks{outer.spaces, outer.tabs + open_.back().blocks};
          level = anchor_;
        }
      }
    }
    backslash_ = line.line.ends_with('\\');
    if (language_ == Language::other) return continues;
    bool question = false;
    for (const Bracket& b : line.brackets) {
      if (b.c == '?') {
        question = true;
      } else if (b.c == '(' || b.c == '[' || b.c == '{') {
        push(b.c);
      } else if (!open_.empty()) {
        open_.pop_back();
      }
    }
    // A line without code (a comment) leaves the question to the line before it.
    char last = 0;
    for (auto piece = line.code.rbegin(); piece != line.code.rend() && last == 0; ++piece) {
      const std::size_t end = piece->find_last_not_of(" \t");
      if (end != std::string_view::npos) last = (*piece)[end];
    }
    if (last != 0) {
      operator_ends_ = is_operator(last) || (last == ':' && question);
      opened_block_ = last == '{';
    }
    return continues;
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  struct Open {
    char c = 0;
    LeadingBlanks anchor;       // where the statement stood that opened it
    std::size_t outer = kNone;  // the outermost open parenthesis or bracket, at or below it
    std::size_t blocks = 0;     // the braces open above that one, this one included
  };

  void push(char c) {
    Open o{c, anchor_};
    if (!open_.empty()) {
      o.outer = open_.back().outer;
      o.blocks = open_.back().blocks;
    }
    if (c != '{' && o.outer == kNone) o.outer = open_.size();
    if (c == '{' && o.outer != kNone) ++o.blocks;
    open_.push_back(o);
  }

  bool braces() const { return language_ != Language::python && language_ != Language::other; }

  bool inside_brackets() const {
    return !open_.empty() && (language_ == Language::python || open_.back().c != '{');
  }

  // ':' alone ends a label or a case as often as a ternary's branch, '<' and '>' a template's
  // arguments, so they are left out.
  static bool is_operator(char c) {
    return c == '=' || c == '+' || c == '-' || c == '*' || c == '/' || c == '%' || c == '&' ||
           c == '|' || c == '^' || c == '!' || c == '?' || c == ',' || c == '.';
  }

  // '<' begins JavaScript's markup and Go's receive, and so only C's and the JVM languages'
  // continuations.
  bool begins_with_operator(std::span<const std::string_view> code) const {
    for (const std::string_view piece : code) {
      for (const char c : piece) {
        if (c == ' ' || c == '\t') continue;
        if (c == '<' || c == '>') {
          return language_ == Language::c_family || language_ == Language::jvm;
        }
        return c == '.' || c == '?' || c == ':' || c == '|' || c == '&' || c == '+' || c == '-' ||
               c == '=' || c == '^' || c == ',' || c == '%';
      }
    }
    return false;
  }

  Language language_;
  std::vector<Open> open_;
  LeadingBlanks anchor_;  // where the last statement stood
  bool backslash_ = false;
  bool operator_ends_ = false;
  bool opened_block_ = false;
  bool last_continues_ = false;
  std::size_t last_column_ = 0;
};

// The function with the most decision points among those with enough of them: at least 4, and
// 8 for every 100 lines; ties go to the longer one, then to the earlier.
std::optional<report::WorstFunction> worst_function(const std::vector<FunctionSpan>& functions) {
  std::optional<report::WorstFunction> worst;
  for (const FunctionSpan& f : functions) {
    const uint32_t d = saturate(f.decisions);
    const uint32_t lines = f.last >= f.first ? f.last - f.first + 1 : 1;
    if (d < 4 || static_cast<double>(d) / static_cast<double>(lines) < 0.08) continue;
    if (!worst || d > worst->decisions || (d == worst->decisions && lines > worst->lines)) {
      worst = report::WorstFunction{f.name, lines, d};
    }
  }
  return worst;
}

}  // namespace

bool is_code_line(std::string_view line) { return is_code_start(trim_leading_white_space(line)); }

uint32_t count_decisions(std::string_view line) {
  // Byte classes, so the common ASCII bytes cost one table look-up each.
  enum : uint8_t { kOther, kWord, kHigh, kPair };
  static constexpr std::array<uint8_t, 256> kClass = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned c = 0; c < 256; ++c) {
      t[c] = c >= 0x80                ? kHigh
             : is_ascii_word_char(c)  ? kWord
             : (c == '&' || c == '|') ? kPair
                                      : kOther;
    }
    return t;
  }();

  const auto* p = reinterpret_cast<const unsigned char*>(line.data());
  const std::size_t n = line.size();
  uint64_t count = 0;
  std::size_t i = 0;
  while (i < n) {
    switch (kClass[p[i]]) {
      case kWord:
      case kHigh: {
        const std::size_t start = i;
        while (i < n && kClass[p[i]] == kWord) ++i;
        if (i < n && kClass[p[i]] == kHigh) i = word_end(line, i);
        if (i == start) {
          i += std::min(sequence_width(p[i]), n - i);  // a character that is no letter
        } else if (is_decision_word(line.substr(start, i - start))) {
          ++count;
        }
        break;
      }
      case kPair:
        if (i + 1 < n && p[i + 1] == p[i]) {
          ++count;
          i += 2;
        } else {
          ++i;
        }
        break;
      default:
        ++i;
    }
  }
  return saturate(count);
}

FileMeasure measure_source(std::string_view path, std::string_view text) {
  // Every line is looked at once, as a view into the text, and none is kept: a text of hundreds
  // of megabytes costs no more than itself.
  FileMeasure m;
  const Language language = language_for_path(path);
  const Regex* pattern = language == Language::other ? nullptr : &entity_pattern(language);
  const std::string lower = to_lower(path);
  const bool python_tests = lower.ends_with(".py");
  m.carries_own_tests =
      lower.ends_with(".rs") && text.find("#[cfg(test)]") != std::string_view::npos;
  CodeScanner scanner(language);
  FunctionSpans functions(language);
  Indentation indentation;
  Statements statements(language);
  std::optional<LeadingBlanks> level;
  std::vector<std::string_view> code;
  std::vector<Bracket> brackets;
  UnitHead head;
  uint64_t line_count = 0;
  uint64_t decisions = 0;
  for_each_line(text, [&](std::string_view line) {
    ++line_count;
    code.clear();
    brackets.clear();
    // A line that begins inside a block comment or a multi-line string is text, whatever it
    // looks like: no code line, no head.
    const bool inside = scanner.scan(line, code, &brackets);
    const std::string_view start = trim_leading_white_space(line);
    const LineCode read{line, code, brackets, inside, !inside && start.starts_with('#')};
    const bool heads = pattern && !inside && find_unit_head(*pattern, language, line, head);
    if (python_tests && !m.carries_own_tests) m.carries_own_tests = start.starts_with("def test_");
    uint64_t d = 0;
    const bool code_line = !inside && is_code_start(start);
    const Indent indent = code_line ? indent_of(line) : Indent{};
    const bool continues = statements.next(read, indent, code_line, level);
    if (code_line) {
      if (level) {
        indentation.add_level(*level);
      } else if (!continues) {
        indentation.add(indent);
      }
      for (const std::string_view piece : code) d += count_decisions(piece);
    }
    decisions += d;
    functions.add_line(read, heads ? &head : nullptr, saturate(d));
  });
  m.lines = saturate(line_count);
  m.max_nesting = indentation.deepest_level();
  m.decisions = saturate(decisions);
  m.worst_function = worst_function(functions.finish());
  return m;
}

FileMeasure measure_content(std::string_view path, std::string_view content) {
  if (is_valid_utf8(content)) return measure_source(path, content);
  FileMeasure m;
  const auto breaks = static_cast<uint64_t>(std::count(content.begin(), content.end(), '\n'));
  m.lines = saturate(breaks + (!content.empty() && content.back() != '\n' ? 1 : 0));
  return m;
}

}  // namespace quarn::analyzer
