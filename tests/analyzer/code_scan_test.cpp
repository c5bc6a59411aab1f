#include "analyzer/code_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzer/text_lines.h"

namespace quarn::analyzer {
namespace {

// Each line's code pieces joined by '|', and '>' before a line that began inside a comment or
// a string.
std::vector<std::string> scan_text(Language language, std::string_view text) {
  CodeScanner scanner(language);
  std::vector<std::string> out;
  std::vector<std::string_view> code;
  for (const std::string_view line : split_lines(text)) {
    code.clear();
    std::string shown = scanner.scan(line, code) ? ">" : "";
    for (std::size_t i = 0; i < code.size(); ++i) {
      if (i > 0) shown += '|';
      shown += code[i];
    }
    out.push_back(shown);
  }
  return out;
}

using Lines = std::vector<std::string>;

TEST(CodeScanner, LeavesOutCommentsAndStrings) {
  struct Case {
    Language language;
    std::string text;
    Lines code;
  };
  const std::vector<Case> cases = {
      // C: comments of both kinds, strings and characters with escapes and braces inside.
      {Language::c_family, "int a; // if x && y", {"int a; "}},
      {Language::c_family, "/* if */ x = 1; /* or */", {" x = 1; "}},
      {Language::c_family, "s = \"if { /* \\\" no\"; c = '{';", {"s = |; c = |;"}},
      {Language::c_family,
       "/*\n * used for i, or if none\n   then while idle */ y",
       {"", ">", "> y"}},
      {Language::c_family, "p = R\"x(a \" )\"\n  b)x\" + 1;", {"p = ", "> + 1;"}},
      {Language::c_family, "n = 1'000'000; u8'a'", {"n = 1|000; u8"}},
      {Language::c_family, "puts(\"unclosed {", {"puts("}},
      // JavaScript: templates (with expressions holding templates), regular expressions,
      // divisions.
      {Language::javascript, "const s = `a ${b ? `{` : c} d`; x", {"const s = |b ? | : c|; x"}},
      {Language::javascript, "html = `\n  <p if=\"a\">\n` + y", {"html = ", ">", "> + y"}},
      {Language::javascript,
       "if (/[/\"{]/.test(s)) x = a / b / c; // {",
       {"if (|.test(s)) x = a / b / c; "}},
      {Language::javascript, "return /}/g", {"return |g"}},
      {Language::javascript, "it('won\\'t {', () => {", {"it(|, () => {"}},
      // Python: comments, docstrings, both quotes.
      {Language::python, "x = 1  # if y", {"x = 1  "}},
      {Language::python,
       "def f():\n    \"\"\"Return x if\n    or not.\"\"\"\n    return '#'",
       {"def f():", "    ", ">", "    return "}},
      {Language::python, "s = '''a'''; t = \"it's\"", {"s = |; t = "}},
      // Rust: nested comments, lifetimes, characters, raw and multi-line strings.
      {Language::rust, "a /* x /* y */ z */ b", {"a | b"}},
      {Language::rust,
       "fn f<'a>(x: &'a str) -> char { '{' }",
       {"fn f<'a>(x: &'a str) -> char { | }"}},
      {Language::rust, "let s = r#\"a \"{\" b\"#; let t = b'\\'';", {"let s = |; let t = |;"}},
      {Language::rust, "let s = \"one\ntwo { \" + x;", {"let s = ", "> + x;"}},
      // Go: raw strings over lines, runes.
      {Language::go, "s := `a\n{b` + string('}')", {"s := ", "> + string(|)"}},
      // JVM: text blocks, C#'s verbatim strings.
      {Language::jvm, "s = \"\"\"\n  if {\n  \"\"\"; t", {"s = ", ">", ">; t"}},
      {Language::jvm, "s = @\"a\"\" { \\\"; t", {"s = |; t"}},
      // Other languages are code whole.
      {Language::other, "echo \"# if\" # or", {"echo \"# if\" # or"}},
  };
  for (const Case& c : cases) EXPECT_EQ(scan_text(c.language, c.text), c.code) << c.text;
}

// The brackets of the code alone: none from comments, strings or a template's "${" and "}".
TEST(CodeScanner, TellsTheBracketsOfTheCode) {
  CodeScanner scanner(Language::javascript);
  std::vector<std::string_view> code;
  std::vector<Bracket> brackets;
  std::string seen;
  for (const std::string_view line :
       {"f(`a ${g({x: 1})} {`, '(', /[{]/) { // }", "  return a ? [b] : c /* ) */", "}"}) {
    brackets.clear();
    scanner.scan(line, code, &brackets);
    for (const Bracket& b : brackets) {
      seen += b.c;
      EXPECT_EQ(line[b.at], b.c);
    }
  }
  EXPECT_EQ(seen, "(({})){?[]}");
}

}  // namespace
}  // namespace quarn::analyzer
