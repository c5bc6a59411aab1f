#include "analyzer/function_spans.h"

#include <algorithm>
#include <limits>

#include "common/unicode.h"

namespace quarn::analyzer {
namespace {

// After its parameters close, a function's body opens within this many code lines, its head
// line included (a brace on the next line, a C++ initializer list, a where or throws clause).
// JavaScript puts it on the head line, or on the next after a line break in the head.
uint32_t lines_before_body(Language language) { return language == Language::javascript ? 2 : 4; }

// JavaScript: what may follow a function's parameters: its body, an arrow, a type.
bool may_follow_parameters(char c) { return c == '{' || c == '=' || c == ':'; }

bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }

bool holds_code(std::span<const std::string_view> code) {
  return std::any_of(code.begin(), code.end(), [](std::string_view piece) {
    return std::any_of(piece.begin(), piece.end(), [](char c) { return !is_space_or_tab(c); });
  });
}

// The word after '#' of a directive line ("if", "ifdef", "else", ...).
std::string_view directive_word(std::string_view line) {
  std::string_view s = trim_leading_white_space(line);
  s.remove_prefix(1);
  while (!s.empty() && is_space_or_tab(s.front())) s.remove_prefix(1);
  std::size_t n = 0;
  while (n < s.size() && s[n] >= 'a' && s[n] <= 'z') ++n;
  return s.substr(0, n);
}

}  // namespace

FunctionSpans::FunctionSpans(Language language) : language_(language) {}

void FunctionSpans::close(const Opened& o, uint32_t last, uint64_t total) {
  spans_[o.span].last = last;
  spans_[o.span].decisions = total - o.start;
  closed_[o.span] = true;
}

// A '}': the functions whose body it closes end on this line.
void FunctionSpans::close_brace() {
  if (depth_ > 0) --depth_;
  while (!open_.empty() && open_.back().level >= depth_) {
    close(open_.back(), line_, total_);
    open_.pop_back();
  }
}

void FunctionSpans::add_line(const LineCode& line, const UnitHead* head, uint32_t decisions) {
  if (line_ < std::numeric_limits<uint32_t>::max()) ++line_;
  const uint64_t before = total_;
  if (language_ == Language::python) {
    // Decisions go in after the functions this line closes have been closed.
    add_python_line(line, head, before);
    total_ += decisions;
    if (holds_code(line.code) || line.began_inside) {
      last_line_ = line_;
      last_total_ = total_;
    }
    return;
  }
  total_ += decisions;
  if (language_ == Language::other) return;
  if (language_ == Language::c_family && preprocessor_line(line)) return;
  if (later_branches_ > 0) return;
  add_brace_line(line, head, before);
}

// C family: takes the line when it is a directive (or continues one), keeping the #if branches.
bool FunctionSpans::preprocessor_line(const LineCode& line) {
  const bool continues = directive_continues_;
  if (!continues && !line.directive) return false;
  directive_continues_ = line.line.ends_with('\\');
  if (continues) return true;
  const std::string_view word = directive_word(line.line);
  if (word == "if" || word == "ifdef" || word == "ifndef") {
    conditions_.push_back(false);
  } else if ((word == "elif" || word == "else" || word == "elifdef" || word == "elifndef") &&
             !conditions_.empty() && !conditions_.back()) {
    conditions_.back() = true;
    ++later_branches_;
  } else if (word == "endif" && !conditions_.empty()) {
    if (conditions_.back()) --later_branches_;
    conditions_.pop_back();
  }
  return true;
}

void FunctionSpans::add_brace_line(const LineCode& line, const UnitHead* head, uint64_t before) {
  if (head) {
    // A head before the body of the one pending: that one was a declaration.
    pending_.active = head->function;
    if (head->function) {
      pending_.name = head->name;
      pending_.first = line_;
      pending_.start = before;
      pending_.from = head->name_end;
      pending_.parens = 0;
      pending_.lines = 0;
      pending_.arrow = false;
      pending_.closed = false;
    }
  }
  // While a head waits for its body every character counts; after that only the braces.
  const std::size_t from = pending_.active ? seek_body(line) : 0;
  for (const Bracket& b : line.brackets) {
    if (b.at < from) continue;
    if (b.c == '{') {
      ++depth_;
    } else if (b.c == '}') {
      close_brace();
    }
  }
  if (pending_.active && pending_.parens <= 0 && holds_code(line.code) &&
      ++pending_.lines >= lines_before_body(language_)) {
    pending_.active = false;
  }
}

// Reads the line's code while a head waits for its body, opening the body or giving up on it;
// returns where on the line that ended (the line's length when the head still waits).
std::size_t FunctionSpans::seek_body(const LineCode& line) {
  for (const std::string_view piece : line.code) {
    const auto offset = static_cast<std::size_t>(piece.data() - line.line.data());
    for (std::size_t k = 0; k < piece.size(); ++k) {
      if (!pending_.active) return offset + k;
      const char c = piece[k];
      const bool pending = !(pending_.first == line_ && offset + k < pending_.from);
      if (pending && !is_space_or_tab(c)) {
        // "=> expression" has no body of its own; in JavaScript, `(a + b) * 2` after a name is
        // a value, and `name(x, y) z` a call.
        if ((pending_.arrow && c != '{') || (pending_.closed && !may_follow_parameters(c))) {
          pending_.active = false;
          return offset + k;
        }
        pending_.closed = false;
      }
      switch (c) {
        case '(':
        case '[':
          if (pending) ++pending_.parens;
          break;
        case ')':
        case ']':
          if (pending && --pending_.parens == 0) {
            pending_.closed = language_ == Language::javascript;
          }
          break;
        case '{':
          if (pending && pending_.parens <= 0) {
            spans_.push_back(FunctionSpan{std::move(pending_.name), pending_.first, 0, 0});
            closed_.push_back(false);
            open_.push_back(Opened{spans_.size() - 1, depth_, pending_.start});
            pending_.active = false;
          }
          ++depth_;
          break;
        case '}':
          if (pending && pending_.parens <= 0) pending_.active = false;
          close_brace();
          break;
        case ';':
          if (pending && pending_.parens <= 0) pending_.active = false;
          break;
        case '=':
          if (pending && pending_.parens <= 0 && k + 1 < piece.size() && piece[k + 1] == '>') {
            pending_.arrow = true;
            ++k;
          }
          break;
        default:
          break;
      }
    }
  }
  return line.line.size();
}

void FunctionSpans::add_python_line(const LineCode& line, const UnitHead* head, uint64_t before) {
  // A line that starts a statement ends every function indented as deep or deeper.
  if (!line.began_inside && depth_ == 0 && holds_code(line.code)) {
    std::size_t indent = 0;
    while (indent < line.line.size() && is_space_or_tab(line.line[indent])) ++indent;
    const auto level = static_cast<int64_t>(indent);
    while (!open_.empty() && open_.back().level >= level) {
      close(open_.back(), last_line_, last_total_);
      open_.pop_back();
    }
    if (head && head->function) {
      spans_.push_back(FunctionSpan{head->name, line_, line_, 0});
      closed_.push_back(false);
      open_.push_back(Opened{spans_.size() - 1, level, before});
    }
  }
  for (const Bracket& b : line.brackets) {
    if (b.c == '(' || b.c == '[' || b.c == '{') {
      ++depth_;
    } else if (b.c != '?' && depth_ > 0) {
      --depth_;
    }
  }
}

std::vector<FunctionSpan> FunctionSpans::finish() {
  if (language_ == Language::python) {
    // The end of the text ends what is open; the last statement line is its last line.
    for (; !open_.empty(); open_.pop_back()) close(open_.back(), last_line_, last_total_);
  }
  // In the brace languages a body the text never closes has no known end.
  std::vector<FunctionSpan> out;
  for (std::size_t i = 0; i < spans_.size(); ++i) {
    if (closed_[i]) out.push_back(std::move(spans_[i]));
  }
  spans_.clear();
  closed_.clear();
  open_.clear();
  return out;
}

}  // namespace quarn::analyzer
