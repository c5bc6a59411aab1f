// quarn-compare-patterns REPO... [--random N]
//
// By-hand check that the engine's patterns give what the former PCRE2 patterns gave.
//  - Entities: every file at HEAD of each REPO whose language has a pattern is cut into lines;
//    every line the extraction searches is searched with the former pattern (PCRE2, UTF + UCP +
//    DOLLAR_ENDONLY, JIT, the former limits) and with the engine's own, and the names compared;
//    then the whole entity lists (former line loop against extract_entities).
//  - Random lines: N lines per language made of tokens that the patterns care about (keywords,
//    names with non-ASCII letters, ASCII and Unicode spaces, brackets), compared the same way.
//  - Ignore rules: a table of typical rules, each translated the former way and compiled by
//    PCRE2, against the engine's parse_ignore_rules, on every path at HEAD of each REPO.
// Prints counts and every difference; exits 1 when there is any.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <git2.h>
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/entities.h"
#include "analyzer/ignore_rules.h"
#include "analyzer/language.h"
#include "analyzer/text_lines.h"
#include "common/unicode.h"
#include "common/utf8.h"

namespace {

using quarn::analyzer::Entity;
using quarn::analyzer::Language;

// The former patterns, exactly as they were stored.
constexpr std::array<std::string_view, 6> kFormerPatterns{
    R"re(^\s*(?:async\s+)?(?:def|class)\s+([A-Za-z_]\w*))re",
    R"re(^\s*(?:export\s+)?(?:default\s+)?(?:async\s+)?(?:function\*?|class)\s+([A-Za-z_$][\w$]*))re"
    R"re(|^\s*(?:export\s+)?(?:const|let|var)\s+([A-Za-z_$][\w$]*)\s*[:=]\s*(?:async\s*)?(?:function|\(|<))re"
    R"re(|^\s*[A-Za-z_$][\w$.]*\.([A-Za-z_$][\w$]*)\s*=\s*(?:async\s+)?(?:function\b|\([^)]*\)\s*=>|[A-Za-z_$][\w$]*\s*=>))re"
    R"re(|^\s{2,}(?:public\s+|private\s+|protected\s+|static\s+|async\s+|get\s+|set\s+)*([A-Za-z_$][\w$]*)\s*\([^;]*\)\s*\{)re",
    R"re(^\s*(?:pub(?:\([^)]*\))?\s+)?(?:default\s+)?(?:const\s+|async\s+|unsafe\s+|extern\s+\S+\s+)*fn\s+([A-Za-z_]\w*))re"
    R"re(|^\s*(?:pub(?:\([^)]*\))?\s+)?(?:struct|enum|trait|union)\s+([A-Za-z_]\w*))re"
    R"re(|^\s*impl(?:<[^>]*>)?\s+(?:[\w:<>, ]+\s+for\s+)?([A-Za-z_]\w*))re",
    R"re(^func\s+(?:\([^)]*\)\s*)?([A-Za-z_]\w*)|^type\s+([A-Za-z_]\w*))re",
    R"re(^\s*(?:(?:public|private|protected|internal|static|final|abstract|override|open|suspend|virtual|sealed|async)\s+)+(?:[\w<>\[\],.?]+\s+)?([A-Za-z_]\w*)\s*\()re"
    R"re(|^\s*(?:(?:public|private|protected|internal|abstract|sealed|open|data|final)\s+)*(?:class|interface|enum|record|object|struct)\s+([A-Za-z_]\w*))re"
    R"re(|^\s*fun\s+([A-Za-z_]\w*))re",
    R"re(^(?:[A-Za-z_][\w:*&<>,\s]*\s+)?\**([A-Za-z_]\w*)\s*\([^;]*\)\s*(?:const\s*)?\{?\s*$)re"
    R"re(|^\s*(?:class|struct|namespace)\s+([A-Za-z_]\w*))re",
};

// The order must be that of kFormerPatterns, of `starts` in compare_random and of the numeric
// values of Language, since one index serves them all.
constexpr std::array<const char*, 6> kLanguageNames{"python", "javascript", "rust",
                                                    "go",     "jvm",        "c_family"};

// The former engine: PCRE2 with the options and limits it ran with.
class Former {
 public:
  // A pattern that does not compile leaves code_ null instead of throwing; compiled() tells, and
  // name() needs a compiled pattern.
  explicit Former(std::string_view pattern) {
    int code_err = 0;
    PCRE2_SIZE offset = 0;
    pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
    // With the line feed as the one newline, `.` matches a carriage return but not a line feed.
    pcre2_set_newline(cc, PCRE2_NEWLINE_LF);
    // UCP makes \w and \s follow Unicode, while [A-Za-z_] stays ASCII. So [A-Za-z_]\w* takes the
    // whole of "café", but cannot begin a name at the first letter of "été". DOLLAR_ENDONLY keeps
    // `$` from matching before a final line feed.
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                          PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY, &code_err, &offset, cc);
    pcre2_compile_context_free(cc);
    // The result of the JIT step can be ignored, because pcre2_match falls back to the interpreter
    // when there is no JIT code. The group count is needed below to size the match data and in
    // name() to bound the loop.
    if (code_) {
      (void)pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
      pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &captures_);
    }
    context_ = pcre2_match_context_create(nullptr);
    // The stack starts at 64 KiB and may grow to 4 MiB. A match that needs more ends in an error,
    // which name() reports through `limit`.
    stack_ = pcre2_jit_stack_create(64 * 1024, 4 * 1024 * 1024, nullptr);
    pcre2_jit_stack_assign(context_, nullptr, stack_);
    // One offset pair for the whole match and one for each group, with at least 16 pairs.
    data_ = pcre2_match_data_create(std::max<uint32_t>(captures_ + 1, 16), nullptr);
  }
  // The PCRE2 free functions accept null, so this also holds after a failed compile. The stack is
  // merely assigned to the match context, not owned by it, and needs its own free.
  ~Former() {
    pcre2_match_data_free(data_);
    pcre2_jit_stack_free(stack_);
    pcre2_match_context_free(context_);
    pcre2_code_free(code_);
  }
  // A copy would hold the same raw handles and free them a second time.
  Former(const Former&) = delete;
  Former& operator=(const Former&) = delete;

  bool compiled() const { return code_ != nullptr; }
  // The name of the first group that took part, "" on no match; `limit` tells a matching error
  // (which the former engine took for no match).
  std::optional<std::string_view> name(std::string_view s, bool& limit, bool checked) {
    limit = false;
    // `checked` false skips PCRE2's own UTF-8 validation, and matching invalid text that way is
    // undefined. Pass false just for text already known to be valid, such as lines that passed
    // is_searched. The view returned below points into `s`, so `s` must outlive it.
    int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), 0,
                         checked ? 0 : PCRE2_NO_UTF_CHECK, data_, context_);
    if (rc < 0) {
      // Any other negative code is an error, such as an exhausted match limit or JIT stack, or
      // invalid UTF-8 when `checked` is true.
      limit = rc != PCRE2_ERROR_NOMATCH;
      return std::nullopt;
    }
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_);
    // Each alternative of an entity pattern has its own group, so the group that is set tells the
    // name whichever alternative matched. For the JavaScript line `a.b = function() {` groups 1
    // and 2 are unset and group 3 holds "b".
    for (uint32_t g = 1; g <= captures_; ++g)
      if (ov[2 * g] != PCRE2_UNSET) return s.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]);
    // Reached for the ignore-rule expressions, which have no capturing groups. The empty view
    // still counts as a match, unlike nullopt.
    return std::string_view{};
  }

 private:
  pcre2_code* code_ = nullptr;
  uint32_t captures_ = 0;
  pcre2_match_context* context_ = nullptr;
  pcre2_jit_stack* stack_ = nullptr;
  pcre2_match_data* data_ = nullptr;
};

// Gives the engine's answer in the same form as Former::name, so that compare_line can compare the
// two directly: nullopt for no match, otherwise the first group that matched. Group 0 is the whole
// match and is skipped. The line must be valid UTF-8.
std::optional<std::string_view> engine_name(Language language, std::string_view line) {
  const quarn::Regex& re = quarn::analyzer::entity_patterns()[static_cast<std::size_t>(language)];
  auto m = re.find_in_valid_utf8(line);
  if (!m) return std::nullopt;
  for (std::size_t g = 1; g < m->groups.size(); ++g)
    if (m->groups[g].matched) return m->text(line, g);
  return std::string_view{};
}

// Removes statements that look like a function head. The JavaScript line `    if (x) {` fits the
// method alternative and captures "if". The filter applies when the former entity list is built;
// compare_line still compares such a name between the engines.
bool is_keyword_name(std::string_view name) {
  static constexpr std::array<std::string_view, 21> kWords{
      "if",     "do",     "for",    "try",    "new",    "else",   "case",
      "with",   "elif",   "while",  "catch",  "throw",  "match",  "await",
      "switch", "return", "sizeof", "except", "typeof", "delete", "finally"};
  return std::find(kWords.begin(), kWords.end(), name) != kWords.end();
}

// Picks the lines that both engines are given. The UTF-8 test has to come first, because the
// unchecked matching later on relies on it. A leading `*` drops block-comment continuations, but
// also code such as `*p = f(x);`. A leading `#` drops preprocessor lines and attributes, except in
// Python.
bool is_searched(std::string_view line, Language language) {
  if (!quarn::is_valid_utf8(line)) return false;
  const std::string_view start = quarn::trim_leading_white_space(line);
  return !(start.starts_with("//") || start.starts_with('*') ||
           (language != Language::python && start.starts_with('#')));
}

// The former line loop over the former engine.
std::vector<Entity> former_entities(Former& re, Language language,
                                    const std::vector<std::string_view>& lines) {
  std::vector<Entity> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!is_searched(lines[i], language)) continue;
    bool limit = false;
    auto name = re.name(lines[i], limit, false);
    if (!name || name->empty() || is_keyword_name(*name)) continue;
    // Entity lines count from 1, the index from 0.
    const auto n = static_cast<uint32_t>(i + 1);
    if (!out.empty()) out.back().last = n - 1;
    out.push_back(Entity{std::string(*name), n, n});
  }
  // A file without any head gives an empty list, not a lone file header.
  if (out.empty()) return out;
  out.back().last = std::max(out.back().first, static_cast<uint32_t>(lines.size()));
  if (out.front().first > 1)
    out.insert(out.begin(), Entity{"(file header)", 1, out.front().first - 1});
  return out;
}

// Counts for one repository or one random run; main starts a fresh set for each. line_differences
// counts single lines, list_differences whole files.
struct Totals {
  std::size_t files = 0, lines = 0, searched = 0, heads_former = 0, heads_engine = 0;
  std::size_t former_limit = 0, line_differences = 0, list_differences = 0, entities = 0;
  double former_seconds = 0, engine_seconds = 0;  // line searches only, one thread
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Keeps the output readable when a line is very long, as in minified sources; the suffix then
// gives the full length in bytes.
std::string shown(std::string_view line) {
  std::string s(line.substr(0, 160));
  if (line.size() > 160) s += "...(" + std::to_string(line.size()) + " bytes)";
  return s;
}

// Compares one line; returns whether the two agree.
bool compare_line(Former& former, Language language, std::string_view line, Totals& t,
                  const std::string& where) {
  // The two searches are timed separately around the same line, and the printing stays outside
  // both timings.
  ++t.searched;
  bool limit = false;
  auto start = std::chrono::steady_clock::now();
  auto a = former.name(line, limit, false);
  t.former_seconds += seconds_since(start);
  start = std::chrono::steady_clock::now();
  auto b = engine_name(language, line);
  t.engine_seconds += seconds_since(start);
  if (limit) {
    ++t.former_limit;
    std::printf("  former limit hit (%s): %s -> engine %s\n", where.c_str(), shown(line).c_str(),
                b ? std::string(*b).c_str() : "(no match)");
  }
  // After a limit hit `a` is empty while `b` may hold a name, so the two head counts can differ
  // although no line difference is counted.
  if (a) ++t.heads_former;
  if (b) ++t.heads_engine;
  if (a == b || limit) return true;  // limit hits are listed above, not counted twice
  ++t.line_differences;
  std::printf("  DIFF line (%s): %s\n    former %s, engine %s\n", where.c_str(),
              shown(line).c_str(), a ? std::string(*a).c_str() : "(no match)",
              b ? std::string(*b).c_str() : "(no match)");
  return false;
}

// Holds a copy of the path and the id, because the tree entry they come from belongs to the tree
// that head_blobs frees.
struct Blob {
  std::string path;
  git_oid id;
};

int collect(const char* root, const git_tree_entry* entry, void* payload) {
  // Skips directories and submodule entries; symbolic links are blobs and stay in. Returning 0 for
  // a directory also lets the pre-order walk descend into it, where a positive value would skip
  // the whole subtree.
  if (git_tree_entry_type(entry) != GIT_OBJECT_BLOB) return 0;
  auto* out = static_cast<std::vector<Blob>*>(payload);
  // libgit2 passes `root` as the path of the directory with a slash at its end, or empty at the
  // top, so "src/" and "a.c" join to "src/a.c" without a separator.
  out->push_back(Blob{std::string(root) + git_tree_entry_name(entry), *git_tree_entry_id(entry)});
  return 0;
}

std::vector<Blob> head_blobs(git_repository* repo) {
  git_object* tree = nullptr;
  std::vector<Blob> blobs;
  // The suffix peels the commit to its root tree. When HEAD does not resolve, as in a repository
  // without commits, the result is an empty list and not an error.
  if (git_revparse_single(&tree, repo, "HEAD^{tree}") != 0) return blobs;
  git_tree_walk(reinterpret_cast<git_tree*>(tree), GIT_TREEWALK_PRE, collect, &blobs);
  git_object_free(tree);
  return blobs;
}

// Runs two comparisons on each file: line by line, which shows where a pattern disagrees, and then
// on the finished entity lists. `former` must have one compiled pattern at the index of each
// language. A repository that cannot be opened ends the program with status 2.
void compare_entities(const char* repo_path, std::array<Former*, 6>& former, Totals& t) {
  git_repository* repo = nullptr;
  if (git_repository_open(&repo, repo_path) != 0) {
    std::fprintf(stderr, "cannot open %s\n", repo_path);
    std::exit(2);
  }
  for (const Blob& b : head_blobs(repo)) {
    const Language language = quarn::analyzer::language_for_path(b.path);
    // `other` has no entry among the six patterns, so this test must stay ahead of the lookup in
    // `former`.
    if (language == Language::other) continue;
    git_blob* blob = nullptr;
    if (git_blob_lookup(&blob, repo, &b.id) != 0) continue;
    // The copy lets the blob be freed at once. The views in `lines` point into `text`, so it has
    // to live until both comparisons are done.
    const std::string text(static_cast<const char*>(git_blob_rawcontent(blob)),
                           static_cast<std::size_t>(git_blob_rawsize(blob)));
    git_blob_free(blob);
    ++t.files;
    const std::vector<std::string_view> lines = quarn::analyzer::split_lines(text);
    t.lines += lines.size();
    Former& re = *former[static_cast<std::size_t>(language)];
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (!is_searched(lines[i], language)) continue;
      compare_line(re, language, lines[i], t, b.path + ":" + std::to_string(i + 1));
    }
    // The lists can differ even when all lines agreed, if extract_entities chooses other lines,
    // filters other names or sets other ranges. In the other direction, a line difference can
    // vanish here when the keyword filter drops the name.
    const std::vector<Entity> a = former_entities(re, language, lines);
    const std::vector<Entity> e = quarn::analyzer::extract_entities(b.path, text);
    t.entities += e.size();
    if (a != e) {
      ++t.list_differences;
      std::printf("  DIFF entities of %s: former %zu, engine %zu\n", b.path.c_str(), a.size(),
                  e.size());
    }
  }
  git_repository_free(repo);
}

// Random lines from the pieces that decide a match, Unicode ones included.
void compare_random(std::size_t count, std::array<Former*, 6>& former, Totals& t) {
  static const std::vector<std::string> tokens = {" ",
                                                  "  ",
                                                  "\t",
                                                  "\xC2\xA0",
                                                  "\xE3\x80\x80",
                                                  "\x0B",
                                                  "\xC2\x85",
                                                  "\xE1\xA0\x8E",
                                                  "\xE2\x80\x8B",
                                                  "def",
                                                  "class",
                                                  "async",
                                                  "function",
                                                  "function*",
                                                  "export",
                                                  "default",
                                                  "const",
                                                  "let",
                                                  "var",
                                                  "pub",
                                                  "pub(crate)",
                                                  "fn",
                                                  "impl",
                                                  "for",
                                                  "struct",
                                                  "enum",
                                                  "func",
                                                  "type",
                                                  "public",
                                                  "static",
                                                  "private",
                                                  "override",
                                                  "fun",
                                                  "data",
                                                  "namespace",
                                                  "if",
                                                  "return",
                                                  "x",
                                                  "_a1",
                                                  "$el",
                                                  "caf\xC3\xA9",
                                                  "\xC3\xA9t\xC3\xA9",
                                                  "\xCE\xB1\xCE\xB2",
                                                  "\xE5\x90\x8D\xE5\x89\x8D",
                                                  "n\xD9\xA3",
                                                  "\xF0\x9D\x90\x80",
                                                  "(",
                                                  ")",
                                                  "{",
                                                  "}",
                                                  "<",
                                                  ">",
                                                  "=",
                                                  "=>",
                                                  ":",
                                                  ";",
                                                  ".",
                                                  ",",
                                                  "*",
                                                  "&",
                                                  "[",
                                                  "]",
                                                  "?",
                                                  "extern",
                                                  "\"C\"",
                                                  "unsafe",
                                                  "get",
                                                  "set",
                                                  "const",
                                                  "record",
                                                  "object",
                                                  "interface",
                                                  "\xE2\x80\x94",
                                                  "9"};
  // Half the lines start like a head of their language, so that many get far into a pattern.
  static const std::array<std::vector<std::string>, 6> starts = {{
      {"def ", "async def ", "class ", "    def "},
      {"function ", "export default class ", "const x = ", "  ", "a.b = ", "let y: "},
      {"pub fn ", "impl<T> ", "pub(crate) struct ", "impl ", "extern \"C\" fn "},
      {"func ", "func (s *S) ", "type "},
      {"public static ", "data class ", "fun ", "  private final "},
      {"static int ", "int ", "class ", "char **", "struct "},
  }};
  // The fixed seed makes a run repeatable, so a reported difference can be produced again with the
  // same N. One generator serves all languages in turn, so another N, or a change to the token or
  // start lists, changes the lines that follow.
  std::mt19937_64 rng(20240101);
  for (std::size_t lang = 0; lang < 6; ++lang) {
    for (std::size_t i = 0; i < count; ++i) {
      // The other half starts empty, so its first token decides how the line begins.
      std::string line = rng() % 2 ? starts[lang][rng() % starts[lang].size()] : "";
      const std::size_t n = 1 + rng() % 12;
      // Appends 1 to 12 tokens with nothing between them; spaces are tokens themselves. "def", " "
      // and "x" make a head, while "def" and "x" make the plain word "defx".
      for (std::size_t k = 0; k < n; ++k) line += tokens[rng() % tokens.size()];
      // These lines do not pass through is_searched, so ones starting with `*` are compared too.
      // compare_line searches without a UTF-8 check, so each token and start must be valid UTF-8
      // by itself.
      compare_line(*former[lang], static_cast<Language>(lang), line, t,
                   std::string("random ") + kLanguageNames[lang]);
    }
  }
}

// The former translation of one .quarnignore line into an expression.
std::optional<std::string> former_rule_expression(std::string_view line) {
  // Returns nullopt for a blank line, a comment and a rule with nothing left after trimming.
  // Otherwise the expression covers the whole path, from `^` to `$`.
  std::string_view pattern = quarn::trim_white_space(line);
  if (pattern.empty() || pattern.front() == '#') return std::nullopt;
  // The `!` is dropped and not reported, so "!keep.c" gives the same expression as "keep.c".
  if (pattern.front() == '!') {
    pattern = quarn::trim_white_space(pattern.substr(1));
    if (pattern.empty()) return std::nullopt;
  }
  // Has to be read before the slashes are trimmed off. It limits the rule to what lies below a
  // directory: "tests/" matches "tests/a.c" but not a file named "tests".
  const bool trailing_slash = pattern.back() == '/';
  while (!pattern.empty() && pattern.back() == '/') pattern.remove_suffix(1);
  bool anchored = !pattern.empty() && pattern.front() == '/';
  while (!pattern.empty() && pattern.front() == '/') pattern.remove_prefix(1);
  // A rule made of slashes alone, such as "/", ends here.
  if (pattern.empty()) return std::nullopt;
  if (pattern.find('/') != std::string_view::npos) anchored = true;
  std::string body;
  for (std::size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    // The double star has to be tested before the single one, which would otherwise take its first
    // half and stop at a slash.
    if (c == '*' && i + 1 < pattern.size() && pattern[i + 1] == '*') {
      if (i + 2 < pattern.size() && pattern[i + 2] == '/') {
        if (!std::string_view(body).ends_with("(?:.*/)?")) body += "(?:.*/)?";
        i += 3;
      } else {
        body += ".*";
        i += 2;
      }
    } else if (c == '*') {
      body += "[^/]*";
      ++i;
    } else if (c == '?') {
      body += "[^/]";
      ++i;
    } else {
      // Brackets, braces and the backslash are taken literally, not as glob syntax. "*.[ch]"
      // becomes `[^/]*\.\[ch\]` and so matches a name ending in ".[ch]", not "a.c".
      if (std::string_view("\\.+()|[]{}^$#&-~").find(c) != std::string_view::npos) body += '\\';
      body += c;
      ++i;
    }
  }
  // An unanchored rule may begin after any slash, and the optional tail also takes in what lies
  // below a directory of that name. "*.md" thus matches "a.md", "docs/a.md" and "x.md/a.c".
  return (anchored ? "^" : "^(?:.*/)?") + body + (trailing_slash ? "/.*$" : "(?:/.*)?$");
}

// Tests each rule by itself against the paths of all repositories together, so a difference points
// to a single rule. Returns 0 when no path differs and 1 otherwise.
int compare_ignore_rules(const std::vector<const char*>& repos) {
  const std::vector<std::string> rules = {"*.md",
                                          "*.c",
                                          "*.[ch]",
                                          "test",
                                          "tests/",
                                          "/t/",
                                          "t/t[0-9]*.sh",
                                          "docs/**",
                                          "**/test/**",
                                          "**/*.js",
                                          "lib/**/*.js",
                                          "src/*.c",
                                          "?akefile",
                                          "Documentation/*/",
                                          "*_test.*",
                                          "*.min.js",
                                          "deps",
                                          "/deps/",
                                          "**",
                                          "a/**/b",
                                          "!keep.c",
                                          "*a*a*a*a*b",
                                          "**/*.[ch]",
                                          "compat/**/*.h",
                                          "build-*",
                                          ".github",
                                          "src/modules/",
                                          "*~",
                                          "#*#",
                                          "\\#x",
                                          "*.{js,ts}",
                                          "utils.*",
                                          "commands/*.json",
                                          "/README",
                                          "tests/unit/*.tcl"};
  std::vector<std::string> paths;
  for (const char* r : repos) {
    git_repository* repo = nullptr;
    if (git_repository_open(&repo, r) != 0) continue;
    // Paths are not made unique: a name present in two repositories is tested, and counted in the
    // table, twice.
    for (const Blob& b : head_blobs(repo)) paths.push_back(b.path);
    git_repository_free(repo);
  }
  std::printf("\nignore rules: %zu rules x %zu paths\n", rules.size(), paths.size());
  std::printf("  %-18s %8s %8s %6s\n", "rule", "former", "engine", "diffs");
  std::size_t total_diffs = 0;
  for (const std::string& rule : rules) {
    const auto expression = former_rule_expression(rule);
    const quarn::analyzer::IgnoreRules engine = quarn::analyzer::parse_ignore_rules(rule);
    // A rule is compared when both sides yield exactly one. Others are printed and stay out of the
    // total; "#*#", for example, is a comment to the former translation.
    if (!expression || engine.size() != 1) {
      std::printf("  %-18s no rule (former %s, engine %zu)\n", rule.c_str(),
                  expression ? "one" : "none", engine.size());
      continue;
    }
    Former former(*expression);
    std::size_t hits_former = 0, hits_engine = 0, diffs = 0;
    for (const std::string& path : paths) {
      bool limit = false;
      // Git paths can hold any bytes, so PCRE2 has to validate them here. The expressions capture
      // nothing, which leaves has_value() as the whole answer.
      const bool a = former.name(path, limit, true).has_value();
      const bool b = quarn::analyzer::is_ignored(engine, path);
      hits_former += a;
      hits_engine += b;
      // Unlike in compare_line, a matching error counts as no match here, so it adds a difference
      // when the engine does match. The note at the end of the line marks such cases.
      if (a != b) {
        ++diffs;
        std::printf("  DIFF rule %s on %s: former %d engine %d%s\n", rule.c_str(), path.c_str(), a,
                    b, limit ? " (former limit)" : "");
      }
    }
    total_diffs += diffs;
    std::printf("  %-18s %8zu %8zu %6zu\n", rule.c_str(), hits_former, hits_engine, diffs);
  }
  std::printf("ignore rules: %zu differences\n", total_diffs);
  return total_diffs == 0 ? 0 : 1;
}

}  // namespace

// Exits with 0 when both engines agree, 1 when there is a difference, and 2 for wrong usage, a
// repository that cannot be opened or a former pattern that does not compile.
int main(int argc, char** argv) {
  std::vector<const char*> repos;
  std::size_t random_lines = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--random" && i + 1 < argc) {
      random_lines = std::strtoul(argv[++i], nullptr, 10);
    } else {
      repos.push_back(argv[i]);
    }
  }
  // The random comparison needs no repository, so --random alone is enough.
  if (repos.empty() && random_lines == 0) {
    std::fprintf(stderr, "usage: quarn-compare-patterns REPO... [--random N]\n");
    return 2;
  }
  // libgit2 must be initialised before the first repository is opened, and shut down after the
  // last one is freed.
  git_libgit2_init();
  // Former can be neither copied nor moved, so the vector holds pointers. `former` just borrows
  // them in language order, and `owned` has to outlive its use.
  std::vector<std::unique_ptr<Former>> owned;
  std::array<Former*, 6> former{};
  for (std::size_t i = 0; i < kFormerPatterns.size(); ++i) {
    owned.push_back(std::make_unique<Former>(kFormerPatterns[i]));
    if (!owned.back()->compiled()) return 2;
    former[i] = owned.back().get();
  }
  // Asking for the table here times its construction on its own, so that the first searched line
  // is not charged for it.
  auto start = std::chrono::steady_clock::now();
  (void)quarn::analyzer::entity_patterns();
  std::printf("engine pattern table built in %.1f ms\n", 1000 * seconds_since(start));
  int status = 0;
  for (const char* repo : repos) {
    Totals t;
    compare_entities(repo, former, t);
    std::printf(
        "%s: %zu files, %zu lines, %zu searched, heads former %zu engine %zu, %zu entities, "
        "former limit hits %zu, line differences %zu, entity-list differences %zu; "
        "search time former %.1f ms, engine %.1f ms\n",
        repo, t.files, t.lines, t.searched, t.heads_former, t.heads_engine, t.entities,
        t.former_limit, t.line_differences, t.list_differences, 1000 * t.former_seconds,
        1000 * t.engine_seconds);
    // Limit hits alone do not change the exit status; they show in the printed counts.
    if (t.line_differences || t.list_differences) status = 1;
  }
  if (random_lines) {
    Totals t;
    compare_random(random_lines, former, t);
    std::printf(
        "random lines: %zu searched, heads former %zu engine %zu, former limit hits %zu, "
        "differences %zu\n",
        t.searched, t.heads_former, t.heads_engine, t.former_limit, t.line_differences);
    if (t.line_differences) status = 1;
  }
  // Runs once over all repositories, after the entity comparison, and is skipped without any
  // because it takes its paths from them.
  if (!repos.empty() && compare_ignore_rules(repos) != 0) status = 1;
  git_libgit2_shutdown();
  return status;
}
