/*
 * Decides from a signature's trusted comment whether a release may replace the installed one. The
 * comment is cut at blanks into program, version and platform, and the first check that fails sets
 * the error text. No signature is verified here: updater.cpp runs check_comment on it before
 * calling.
 */
#include "shell_updater/signed_release.h"

#include <string>

#include "shell_updater/version_order.h"

namespace quarn::shell_updater {
namespace {

// The first word of `text` (up to a blank), removed from it.
std::string_view take_word(std::string_view& text) {
  size_t end = text.find(' ');
  std::string_view word = text.substr(0, end);
  // With no blank left, `end` is npos, and npos + 1 would wrap to 0 and remove nothing, so the
  // last word would be handed out again.
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return word;
}

}  // namespace

Status check_signed_release(std::string_view trusted_comment, const ReleaseTarget& target,
                            std::string_view offered_version, const shell::SemVer& installed) {
  std::string_view rest = trusted_comment;
  std::string_view signed_program = take_word(rest);
  std::string_view signed_version = take_word(rest);
  std::string_view signed_platform = take_word(rest);
  auto signed_as = parse_offered_version(signed_version);
  if (signed_program != target.program || !signed_as) {
    return err("the signature's trusted comment '" + std::string(trusted_comment) +
               "' does not name " + std::string(target.program) + " and a version");
  }
  auto offered = parse_offered_version(offered_version);
  // Parsed values are compared, not texts, so a feed's "v0.2.0" agrees with a signed "0.2.0".
  if (!offered || !(*offered == *signed_as)) {
    return err("the package is signed as version " + signed_as->text() + ", but the feed offers " +
               std::string(offered_version));
  }
  // Two blanks in a row also end up here, since take_word then returns an empty word.
  if (signed_platform.empty()) {
    return err("the signature's trusted comment '" + std::string(trusted_comment) +
               "' names no platform; this program runs on " + std::string(target.platform));
  }
  if (signed_platform != target.platform) {
    return err("the package is signed for " + std::string(signed_platform) +
               ", but this program runs on " + std::string(target.platform));
  }
  if (compare_versions(*signed_as, installed) <= 0) {
    return err("the package is signed as version " + signed_as->text() +
               ", which is not newer than the installed " + installed.text());
  }
  return {};
}

}  // namespace quarn::shell_updater
