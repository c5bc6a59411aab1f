#pragma once
// Which parts of a source text are code. Comments, and the contents of strings, characters and
// JavaScript's regular expressions, are not: a keyword or a brace inside them is no branch and
// no block, and a line inside a block comment or a multi-line string is no code line. Read line
// by line, carrying what a line leaves open (a block comment, a multi-line string) to the next.
// A lexer, not a parser: a quote a line does not close ends with the line, so a misread costs
// at most that line.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/language.h"

namespace quarn::analyzer {

// A bracket ("()[]{}") or question mark of a line's code, and where it stands on the line.
struct Bracket {
  std::size_t at = 0;
  char c = 0;
};

// One line as the measures after CodeScanner read it.
struct LineCode {
  std::string_view line;
  std::span<const std::string_view> code;  // the pieces CodeScanner cut
  std::span<const Bracket> brackets;       // those of the pieces, in order
  bool began_inside = false;               // what CodeScanner answered
  bool directive = false;                  // begins with '#', outside a comment or string
};

class CodeScanner {
 public:
  explicit CodeScanner(Language language);

  // Appends the pieces of `line` that are code to `code` (views into `line`, in order), and
  // their brackets to `brackets` when given. Returns whether the line began inside a comment or
  // a string that an earlier line opened. Every line of a text of language `other` is code
  // whole, and no bracket is told in it.
  bool scan(std::string_view line, std::vector<std::string_view>& code,
            std::vector<Bracket>* brackets = nullptr);

 private:
  enum class Open : uint8_t {
    nothing,
    block_comment,
    string,        // Rust's strings, which may hold line breaks
    triple_quote,  // Python's and the JVM languages' """ (and Python's ''')
    raw_string,    // Rust's r#"..."#, C++'s R"x(...)x"
    verbatim,      // C#'s @"...": "" is a quote, no escapes
    backtick,      // a JavaScript template or a Go raw string
  };

  std::size_t scan_code(std::string_view line, std::size_t i, std::size_t& segment,
                        std::vector<std::string_view>& code, std::vector<Bracket>* brackets);
  std::size_t scan_open(std::string_view line, std::size_t i);

  Language language_;
  Open open_ = Open::nothing;
  uint32_t comment_depth_ = 0;  // Rust's block comments nest
  char quote_ = '"';            // of a triple quote
  std::string raw_end_;         // what closes the open raw string
  // JavaScript: for each template expression "${" open, the braces opened inside it.
  std::vector<uint32_t> template_braces_;
};

}  // namespace quarn::analyzer
