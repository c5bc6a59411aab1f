/*
 * Checks four functions that judge a file by its path string alone: whether it is generated, what
 * kind of file it is, which language it is in, and which subject name links a test to its source.
 * No file is opened, so the paths need not exist. Each test is a table of inputs with expected
 * answers, and the rows do not depend on each other. Many rows are near misses set against a
 * match, so a rule that is loosened or moved fails on a named path.
 */
#include "analyzer/path_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "analyzer/language.h"

namespace quarn::analyzer {
namespace {

using report::FileKind;

// U+212A KELVIN SIGN lower-cases to an ASCII 'k' only under the full Unicode mapping.
const std::string kKelvin = "\xE2\x84\xAA";

// Matching ignores case and covers whole path components, name endings and full file names:
// `BUILD` matches as a component even as the entire path, `types/Api.D.TS` by its ending. The
// Kelvin sign row must fold to package-lock.json, so lower-casing A-Z alone would fail it.
TEST(PathRules, GeneratedPaths) {
  const std::vector<std::string> generated = {"src/build/x.c",
                                              "a/node_modules/b/c.js",
                                              "Coverage/lcov.info",
                                              "out",
                                              "BUILD",
                                              "x/__pycache__/m.py",
                                              ".venv/lib/site.py",
                                              "web/.svelte-kit/app.js",
                                              "__snapshots__/a.snap",
                                              "jquery.min.js",
                                              "css/site.min.css",
                                              "index.d.ts",
                                              "types/Api.D.TS",
                                              "logo.PNG",
                                              "data.sqlite",
                                              "archive.tar.gz",
                                              "foo.lock",
                                              "Cargo.lock",
                                              "Gemfile.lock",
                                              "go.sum",
                                              "pnpm-lock.yaml",
                                              "pac" + kKelvin + "age-lock.json",
                                              "lib/a.so",
                                              "x.min",
                                              "a/b/c.o"};
  // Near misses of the rows above. `src/builder.c` and `src/outlet/a.c` hold build and out as part
  // of a longer component, `png` has no dot and so no extension, and `d.ts` has nothing in front
  // of the declaration ending. `x.minify.js` shows that min has to be a whole dotted part.
  const std::vector<std::string> kept = {
      "src/builder.c",  "distance.py", "foo.d.tsx",   "png",
      "src/outlet/a.c", "d.ts",        "x.minify.js", "vendors.js",
      "package.json",   "go.mod",      "lockfile",    "src/generated_code.rs"};
  for (const std::string& p : generated) EXPECT_TRUE(is_generated_path(p)) << p;
  for (const std::string& p : kept) EXPECT_FALSE(is_generated_path(p)) << p;
}

// The rules overlap and the earliest match wins: `tests/README.md` is docs in spite of its folder,
// and `CMakeLists.txt` is docs by its extension while `cmake/CMakeLists.cmake` is config. Case and
// position count too: `FooTest.java` is a test but `footest.py` is not, and `t` counts as a folder
// but not as the stem of `src/t.c`.
TEST(PathRules, FileKindsInRuleOrder) {
  const std::vector<std::pair<std::string, FileKind>> cases = {
      // A leading dot component is config before anything else.
      {".github/workflows/ci.yml", FileKind::config},
      {".github/ISSUE_TEMPLATE.md", FileKind::config},
      {".eslintrc.js", FileKind::config},
      {".husky/pre-commit", FileKind::config},
      // Docs by stem, then by extension; docs win over test and config.
      {"README", FileKind::docs},
      {"README.md", FileKind::docs},
      {"README.en.md", FileKind::docs},
      {"tests/README.md", FileKind::docs},
      {"CMakeLists.txt", FileKind::docs},
      {"docs/guide.rst", FileKind::docs},
      {"LICENSE-MIT", FileKind::code},
      // Test rules, before config.
      {"src/test_utils.py", FileKind::test},
      {"tests/common.py", FileKind::test},
      {"__tests__/App.jsx", FileKind::test},
      {"src/it/Flow.kt", FileKind::test},
      // git's and Perl's tests live in t/.
      {"t/t4014-format-patch.sh", FileKind::test},
      {"t/helper/test-tool.c", FileKind::test},
      {"lib/Foo/t/basic.t", FileKind::test},
      {"conftest.py", FileKind::test},
      {"foo_test.go", FileKind::test},
      {"foo_spec.rb", FileKind::test},
      {"foo.test.ts", FileKind::test},
      {"bar.spec.js", FileKind::test},
      {"FooTest.java", FileKind::test},
      {"OrderTests.cs", FileKind::test},
      {"CartSpec.groovy", FileKind::test},
      {"test/fixtures/data.json", FileKind::test},
      {"test/Makefile", FileKind::test},
      {"footest.py", FileKind::code},
      {"latest.rs", FileKind::code},
      {"foo.test", FileKind::code},
      {"src/item/x.c", FileKind::code},
      {"tt/x.c", FileKind::code},
      {"src/t.c", FileKind::code},
      // Config stems, extensions and dot files further down.
      {"Dockerfile", FileKind::config},
      {"Dockerfile.dev", FileKind::config},
      {"Jenkinsfile", FileKind::config},
      {"cmake/CMakeLists.cmake", FileKind::config},
      {"package.json", FileKind::config},
      {".env", FileKind::config},
      {"config/app.yaml", FileKind::config},
      {"src/.babelrc", FileKind::config},
      {"docs/.vuepress/config.js", FileKind::code},
      {"src/main.rs", FileKind::code},
  };
  for (const auto& [path, kind] : cases) {
    EXPECT_EQ(classify_file_kind(path), kind) << path;
  }
}

// The extension is cut from the whole path, not from the file name: for `dir.old/Makefile` it is
// `old/Makefile`, which names no language. A path without a dot is looked up whole, which is why
// plain `py` is Python. In the last row the Kelvin sign folds to k and gives kts.
TEST(PathRules, LanguageByTheLastDotOfTheWholePath) {
  const std::vector<std::pair<std::string, Language>> cases = {
      {"a.py", Language::python},
      {"stubs/a.pyi", Language::python},
      {"py", Language::python},
      {"x.PY", Language::python},
      {"App.TSX", Language::javascript},
      {"a.mjs", Language::javascript},
      {"c.vue", Language::javascript},
      {"d.svelte", Language::javascript},
      {"src/lib.rs", Language::rust},
      {"main.go", Language::go},
      {"A.java", Language::jvm},
      {"b.kts", Language::jvm},
      {"c.scala", Language::jvm},
      {"d.cs", Language::jvm},
      {"e.kt", Language::jvm},
      {"x.h", Language::c_family},
      {"x.m", Language::c_family},
      {"x.mm", Language::c_family},
      {"x.hpp", Language::c_family},
      {"x.cxx", Language::c_family},
      {"dir.old/Makefile", Language::other},
      {"build.groovy", Language::other},
      {"a.rb", Language::other},
      {"noext", Language::other},
      {"a.py.bak", Language::other},
      {"x." + kKelvin + "ts", Language::jvm},
  };
  for (const auto& [path, language] : cases) {
    EXPECT_EQ(language_for_path(path), language) << path;
  }
}

// A source file and its tests reach the same key: `src/parser.rs`, `tests/test_parser.py` and
// `ParserTests.cs` all give parser. Names such as index, main and conftest give an empty key. A
// marker stays when removing it would leave nothing, so `test.py` keeps test, while
// `test_foo_test.py` loses both ends.
TEST(PathRules, TestSubjectKeys) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"src/parser.rs", "parser"},
      {"tests/test_parser.py", "parser"},
      {"spec/parser_spec.rb", "parser"},
      {"Parser.test.ts", "parser"},
      {"ParserTests.cs", "parser"},
      {"src/index.ts", ""},
      {"main.rs", ""},
      {"src/Mod.rs", ""},
      {"pkg/__init__.py", ""},
      {"index.js", ""},
      {"conftest.py", ""},
      {".gitignore", ""},
      {"test.py", "test"},
      {"tests.py", "tests"},
      {"test_.py", "test"},
      {"test_foo_test.py", "foo"},
      {"my-module.spec.ts", "my-module"},
      {"__init__test.py", "init"},
      // A suffix that would leave nothing is passed over for the next one.
      {"_test.go", ""},
  };
  // The path is printed on failure because several rows expect the same key, so the key alone
  // would not tell which row failed.
  for (const auto& [path, key] : cases) {
    EXPECT_EQ(test_subject_key(path), key) << path;
  }
}

}  // namespace
}  // namespace quarn::analyzer
