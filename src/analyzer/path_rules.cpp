/*
 * Sorts paths by their spelling alone: whether a file is generated, which kind it is, and under
 * which key a test meets its subject. Each public function lower-cases the path once and works on
 * views into that copy, so the word lists must be in lower case too. path_parts cuts out the file
 * name with its stem and extension, while any_component walks the folders and the name. The lists
 * are compared with whole words; only the suffix and prefix tests look at parts of a name.
 */
#include "analyzer/path_rules.h"

#include <algorithm>
#include <iterator>

#include "common/unicode.h"

namespace quarn::analyzer {
namespace {

using report::FileKind;
template <std::size_t N>
bool one_of(std::string_view s, const std::string_view (&words)[N]) {
  return std::find(std::begin(words), std::end(words), s) != std::end(words);
}

template <std::size_t N>
bool ends_with_one_of(std::string_view s, const std::string_view (&suffixes)[N]) {
  return std::any_of(std::begin(suffixes), std::end(suffixes),
                     [s](std::string_view suffix) { return s.ends_with(suffix); });
}

// The pieces of a lower-cased path that the rules look at.
struct PathParts {
  std::string_view name;  // after the last '/'
  std::string_view stem;  // name before its last '.', the whole name without one
  std::string_view ext;   // after that '.', empty without one
  // Tells a name ending in a dot from one without a dot, as ext is empty for both.
  bool has_dot = false;
};

// The parts are views into `lower`, which must outlive them. `a/b.tar.gz` gives the stem `b.tar`
// and the extension `gz`; `.env` gives an empty stem and the extension `env`.
PathParts path_parts(std::string_view lower) {
  PathParts p;
  const std::size_t slash = lower.rfind('/');
  p.name = slash == std::string_view::npos ? lower : lower.substr(slash + 1);
  const std::size_t dot = p.name.rfind('.');
  p.has_dot = dot != std::string_view::npos;
  p.stem = p.has_dot ? p.name.substr(0, dot) : p.name;
  p.ext = p.has_dot ? p.name.substr(dot + 1) : std::string_view{};
  return p;
}

// The file name is tested as a component as well, so a plain file called `build` satisfies a
// folder rule.
template <class Pred>
bool any_component(std::string_view lower, Pred pred) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = lower.find('/', start);
    // For the last component slash is npos, and npos - start is still at least the length that
    // remains, so substr takes the rest of the path.
    if (pred(lower.substr(start, slash - start))) return true;
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

constexpr std::string_view kGeneratedFolders[] = {
    "dist",        "build",        "out",         "obj",           "target",      "vendor",
    "third_party", "node_modules", "venv",        ".venv",         "__pycache__", "coverage",
    ".next",       ".nuxt",        ".svelte-kit", "__snapshots__", "generated"};

constexpr std::string_view kLockFiles[] = {
    "go.sum",       "yarn.lock",    "bun.lockb",     "cargo.lock",     "poetry.lock",
    "gemfile.lock", "podfile.lock", "composer.lock", "pnpm-lock.yaml", "package-lock.json"};

// Compared with the text after the last dot alone: `app.min` is caught here, but `app.min.js`
// needs the search for ".min." in is_generated_lower.
constexpr std::string_view kBinaryExtensions[] = {
    "png",    "jpg",  "jpeg", "jfif", "gif",   "bmp",   "ico",   "icns", "webp",   "svg",  "avif",
    "tif",    "tiff", "heic", "woff", "woff2", "ttf",   "ttc",   "eot",  "otf",    "psd",  "ai",
    "sketch", "fig",  "xcf",  "pdf",  "zip",   "gz",    "tgz",   "tar",  "rar",    "7z",   "bz2",
    "xz",     "zst",  "iso",  "mp3",  "mp4",   "mov",   "avi",   "webm", "wav",    "mkv",  "flac",
    "ogg",    "m4a",  "exe",  "dll",  "so",    "dylib", "class", "jar",  "war",    "wasm", "pyc",
    "pdb",    "o",    "a",    "lib",  "exp",   "rlib",  "msi",   "dmg",  "deb",    "rpm",  "whl",
    "egg",    "map",  "snap", "lock", "min",   "bin",   "dat",   "db",   "sqlite", "pack", "idx"};

// Compared with the stem, so the extension does not matter: `license` and `readme.html` both
// match.
constexpr std::string_view kDocStems[] = {
    "readme",          "changelog", "changes", "history",      "news",
    "license",         "licence",   "authors", "contributors", "contributing",
    "code_of_conduct", "security",  "support", "governance",   "notice",
    "roadmap",         "todo"};

constexpr std::string_view kDocExtensions[] = {"md",  "mdx", "markdown", "rst",
                                               "txt", "org", "adoc"};

// "t" is where git and every Perl distribution keep their tests: without it their most tested
// files read "Nothing tests this" and their test scripts ranked as source.
constexpr std::string_view kTestFolders[] = {
    "test", "tests", "spec", "specs", "testing", "__tests__", "it", "e2e", "integration-tests",
    "t"};

constexpr std::string_view kConfigStems[] = {"dockerfile",  "makefile",    "procfile",
                                             "vagrantfile", "jenkinsfile", "cmakelists"};

constexpr std::string_view kConfigExtensions[] = {
    "json",      "json5",         "yml",          "yaml",         "toml",  "ini",
    "cfg",       "conf",          "properties",   "xml",          "plist", "env",
    "gitignore", "gitattributes", "editorconfig", "dockerignore", "npmrc", "nvmrc"};

// One listed folder anywhere in the path settles it; otherwise the file name decides, as with
// `lib/app.min.js` or `types/index.d.ts`.
bool is_generated_lower(std::string_view lower) {
  if (any_component(lower, [](std::string_view c) { return one_of(c, kGeneratedFolders); })) {
    return true;
  }
  const PathParts p = path_parts(lower);
  return one_of(p.name, kLockFiles) || p.name.find(".min.") != std::string_view::npos ||
         p.name.ends_with(".d.ts") || (p.has_dot && one_of(p.ext, kBinaryExtensions));
}

// The first rule that holds wins, so their order decides paths that fit several: `tests/readme.md`
// is docs, `tests/data.json` is test, and `.github/readme.md` is config because the whole path
// begins with a dot.
FileKind classify_file_kind_lower(std::string_view lower) {
  const PathParts p = path_parts(lower);
  if (lower.starts_with('.')) return FileKind::config;
  if (one_of(p.stem, kDocStems) || one_of(p.ext, kDocExtensions)) return FileKind::docs;
  // The endings without a separator count only for the listed extensions, where `UserTest.java`
  // arrives as `usertest.java`. Applied to other files they would also take in `latest.py`.
  if (any_component(lower, [](std::string_view c) { return one_of(c, kTestFolders); }) ||
      ends_with_one_of(p.stem, {"_test", "_tests", "_spec"}) || p.stem.starts_with("test_") ||
      p.name == "conftest.py" || (!p.ext.empty() && ends_with_one_of(p.stem, {".test", ".spec"})) ||
      (one_of(p.ext, {"kt", "kts", "cs", "java", "scala", "groovy"}) &&
       ends_with_one_of(p.stem, {"test", "tests", "spec"}))) {
    return FileKind::test;
  }
  // The dot test here is on the name, for files below a folder: `web/.eslintrc` gets past the
  // earlier test of the whole path and becomes config.
  if (one_of(p.stem, kConfigStems) || one_of(p.ext, kConfigExtensions) || p.name.starts_with('.')) {
    return FileKind::config;
  }
  return FileKind::code;
}

}  // namespace

bool is_generated_path(std::string_view path) {
  const std::string lower = to_lower(path);
  return is_generated_lower(lower);
}

FileKind classify_file_kind(std::string_view path) {
  const std::string lower = to_lower(path);
  return classify_file_kind_lower(lower);
}

// Folders play no part, so a test and its subject meet wherever they lie: `web/Button.test.tsx`
// and `src/button.tsx` both give `button`, and `tests/test_user_store.py` gives `user_store`.
std::string test_subject_key(std::string_view path) {
  const std::string lower = to_lower(path);
  std::string_view key = path_parts(lower).stem;
  // These stems get the empty key, or `a/main.rs` and `b/main.rs` would share the key `main`
  // without having anything to do with each other.
  if (one_of(key, {"mod", "main", "init", "index", "conftest", "__init__"})) return {};
  // A suffix that would leave nothing is passed over and the next one tried.
  static constexpr std::string_view kSuffixes[] = {"_tests", "_test", "_spec", ".test",
                                                   ".spec",  "tests", "test",  "spec"};
  for (std::string_view suffix : kSuffixes) {
    if (key.size() > suffix.size() && key.ends_with(suffix)) {
      key.remove_suffix(suffix.size());
      break;
    }
  }
  // The length check keeps a bare `test_` from becoming empty; the trimming below then leaves
  // `test`.
  if (key.size() > 5 && key.starts_with("test_")) key.remove_prefix(5);
  // Clears the separators that the cuts above leave behind: `user-test` loses `test`, then the
  // hyphen, and ends as `user`.
  const auto trimmed = [](char c) { return c == '.' || c == '_' || c == '-'; };
  while (!key.empty() && trimmed(key.front())) key.remove_prefix(1);
  while (!key.empty() && trimmed(key.back())) key.remove_suffix(1);
  // Copied because key points into the local string `lower`.
  return std::string(key);
}

}  // namespace quarn::analyzer
