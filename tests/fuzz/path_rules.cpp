// The judgements made from a repository path alone (generated, kind, language, test subject),
// on any path the history may name.
#include "analyzer/path_rules.h"

#include "analyzer/language.h"
#include "common/utf8.h"
#include "fuzz_input.h"
#include "fuzz_target.h"

namespace quarn::fuzz::path_rules {

QUARN_FUZZ_TARGET(path_rules) {
  const std::string_view path = FuzzInput(data, size).take_rest();
  // The engine judges only paths that are valid UTF-8; others never enter the History.
  if (!is_valid_utf8(path)) return 0;
  static_cast<void>(analyzer::is_generated_path(path));
  static_cast<void>(analyzer::classify_file_kind(path));
  static_cast<void>(analyzer::language_for_path(path));
  const std::string key = analyzer::test_subject_key(path);
  QUARN_FUZZ_EXPECT(is_valid_utf8(key));
  return 0;
}

}  // namespace quarn::fuzz::path_rules
