#pragma once
// The lines each function of a source text really spans, and the decision points in them. A
// unit runs from its head to the next head, which is no function's end: code that no head
// finds (a function whose parameters span lines, a struct, a table) and the comments before
// the next head fell to the function above it. Here a function ends with its body: in the
// brace languages at the brace that closes the one opening its body, in Python at the last line
// indented deeper than its head. A head after which no body opens (a prototype, a declaration,
// a call) is no function.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/code_scan.h"
#include "analyzer/entities.h"
#include "analyzer/language.h"

namespace quarn::analyzer {

struct FunctionSpan {
  std::string name;
  uint32_t first = 0;  // the head line, counted from 1
  uint32_t last = 0;   // the line that ends the body
  uint64_t decisions = 0;
};

class FunctionSpans {
 public:
  explicit FunctionSpans(Language language);

  // One call for each line of the text, in order. `head`: the unit head on the line, or null
  // (a head on a line that began inside a comment or string is none); `decisions`: the line's
  // decision points.
  void add_line(const LineCode& line, const UnitHead* head, uint32_t decisions);

  // The functions whose body opened and closed, in the order of their heads.
  std::vector<FunctionSpan> finish();

 private:
  struct Opened {
    std::size_t span = 0;  // index in spans_
    int64_t level = 0;     // brace depth before the body (Python: the head's indentation)
    uint64_t start = 0;    // decisions before the head line
  };
  struct Pending {
    bool active = false;
    std::string name;
    uint32_t first = 0;
    uint64_t start = 0;
    std::size_t from = 0;  // on the head line, where the name ends
    int64_t parens = 0;    // brackets open since the name
    uint32_t lines = 0;    // code lines since the parameters closed
    bool arrow = false;    // after "=>": only '{' opens a body
    bool closed = false;   // the parameters have closed and nothing has followed yet
  };

  void add_brace_line(const LineCode& line, const UnitHead* head, uint64_t before);
  std::size_t seek_body(const LineCode& line);
  void add_python_line(const LineCode& line, const UnitHead* head, uint64_t before);
  bool preprocessor_line(const LineCode& line);
  void close(const Opened& o, uint32_t last, uint64_t total);
  void close_brace();

  Language language_;
  uint32_t line_ = 0;
  uint64_t total_ = 0;  // decisions of the lines so far
  std::vector<FunctionSpan> spans_;
  std::vector<bool> closed_;
  std::vector<Opened> open_;
  Pending pending_;
  int64_t depth_ = 0;  // braces, or in Python every kind of bracket
  // C family: one entry per open #if, true once its first branch has ended. Braces of the
  // later branches are not counted: each branch usually opens what the others open.
  std::vector<bool> conditions_;
  std::size_t later_branches_ = 0;
  bool directive_continues_ = false;
  // Python: the last line that belongs to a statement, and the decisions up to its end.
  uint32_t last_line_ = 0;
  uint64_t last_total_ = 0;
};

}  // namespace quarn::analyzer
