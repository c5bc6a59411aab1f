/*
 * Cuts unit names into comparable words, picks the word that several names have in common, and
 * builds the path and name list as plain text. The counting in shared_word relies on name_words,
 * which lower-cases ASCII letters and filters out weak words, so two names match on whole words
 * and never on fragments. The path and list builders stand apart from that and take their stem and
 * units as given. The functions share no state beyond a constant word list, so they can be called
 * in any order.
 */
#include "analyzer/split/grouping_names.h"

#include <algorithm>
#include <array>

#include "analyzer/language.h"
#include "common/unicode.h"
#include "common/utf8.h"

namespace quarn::analyzer {
namespace {

// Words too common in code names to say anything about a group's job.
constexpr std::array<std::string_view, 37> kStopWords{
    "get",     "set",  "is",   "to",   "on",   "new",   "init",   "the",  "a",    "of",
    "do",      "run",  "make", "with", "for",  "and",   "or",     "self", "this", "value",
    "data",    "item", "obj",  "tmp",  "util", "utils", "helper", "main", "test", "impl",
    "default", "from", "into", "as",   "at",   "by",    "fn"};

bool is_separator(char32_t c) { return c == '-' || c == '.' || c == '_'; }

bool keeps_word(std::string_view word) {
  // The size is in bytes, so one three-byte character passes. The stop words are lower case, so
  // the word must be lower-cased before it gets here.
  return word.size() >= 3 &&
         std::find(kStopWords.begin(), kStopWords.end(), word) == kStopWords.end();
}

}  // namespace

std::vector<std::string> name_words(std::string_view name) {
  // Names come from valid UTF-8 text; anything else is read the way a lossy reader shows it.
  std::string repaired;
  if (!is_valid_utf8(name)) {
    // The copy is declared outside this block because name, and later the views in chars, point
    // into it until the function returns.
    repaired = utf8_lossy(name);
    name = repaired;
  }
  struct Char {
    char32_t c;
    std::string_view bytes;
  };
  std::vector<Char> chars;
  chars.reserve(name.size());
  for (std::size_t pos = 0; pos < name.size();) {
    const std::size_t begin = pos;
    const char32_t c = decode_utf8(name, pos);
    chars.push_back(Char{c, name.substr(begin, pos - begin)});
  }

  std::vector<std::string> words;
  std::string current;
  const auto finish_word = [&] {
    if (current.empty()) return;
    if (keeps_word(current)) words.push_back(current);
    current.clear();
  };
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i].c;
    if (is_separator(c)) {
      finish_word();
      continue;
    }
    if (i > 0 && is_uppercase(c)) {
      const char32_t prev = chars[i - 1].c;
      const bool next_lower = i + 1 < chars.size() && is_lowercase(chars[i + 1].c);
      // The last case ends a run of capitals one letter early: in XMLRequest the R follows a
      // capital and precedes a lower-case e, so the cut falls before R and gives xml and request.
      if (is_lowercase(prev) || is_numeric(prev) || (is_uppercase(prev) && next_lower)) {
        finish_word();
      }
    }
    // Only ASCII capitals are lowered; other letters keep their bytes, so words differing in the
    // case of such a letter count as different.
    if (c >= 'A' && c <= 'Z') {
      current.push_back(static_cast<char>(c - 'A' + 'a'));
    } else {
      current.append(chars[i].bytes);
    }
  }
  finish_word();
  return words;
}

std::optional<std::string> shared_word(std::span<const std::string> names) {
  if (names.size() < 2) return std::nullopt;
  // Words in the order first met, so that a tie of count and length goes to the earlier word.
  std::vector<std::pair<std::string, std::size_t>> counts;
  for (const std::string& name : names) {
    std::vector<std::string> words = name_words(name);
    std::sort(words.begin(), words.end());
    // Repeats within one name go, so a count is the number of names holding the word.
    words.erase(std::unique(words.begin(), words.end()), words.end());
    for (std::string& word : words) {
      auto found = std::find_if(counts.begin(), counts.end(),
                                [&](const auto& entry) { return entry.first == word; });
      if (found == counts.end()) {
        counts.emplace_back(std::move(word), 1);
      } else {
        ++found->second;
      }
    }
  }
  const std::pair<std::string, std::size_t>* best = nullptr;
  for (const auto& entry : counts) {
    if (entry.second < 2) continue;
    // For loadReport, saveReport and loadOrder, load and report both count 2; load was met first,
    // but report is longer and wins.
    if (!best || entry.second > best->second ||
        (entry.second == best->second && entry.first.size() > best->first.size())) {
      best = &entry;
    }
  }
  if (!best) return std::nullopt;
  return best->first;
}

std::string suggested_file_path(std::string_view path, std::string_view stem) {
  const std::size_t slash = path.rfind('/');
  const std::string_view dir =
      slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
  const std::size_t dot = path.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  const Language language = language_for_path(path);
  std::string out;
  // The 9 is the eight bytes of the suffix plus the dot.
  out.reserve(dir.size() + stem.size() + ext.size() + 9);
  out.append(dir).append(stem);
  if (language != Language::javascript && language != Language::go) out.append("_service");
  out.append(".").append(ext);
  return out;
}

std::string name_list_text(std::span<const report::StructureUnit> units) {
  std::string out = "`";
  const std::size_t shown = std::min<std::size_t>(units.size(), 3);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) out.append("`, `");
    out.append(units[i].name);
  }
  out.append("`");
  if (units.size() > 3) {
    // The size test above keeps this unsigned subtraction from wrapping.
    out.append(" and ").append(std::to_string(units.size() - 3)).append(" more");
  }
  return out;
}

}  // namespace quarn::analyzer
