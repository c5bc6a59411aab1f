#pragma once
// Which of two versions is newer, by semantic-version precedence: major, minor and patch as
// numbers; a pre-release is older than its release; pre-release identifiers compared one by one
// (numbers as numbers and below words, words by their bytes, a shorter list first); the build
// part does not count.
#include <string_view>

#include "common/result.h"
#include "shell/app_context.h"

namespace quarn::shell_updater {

// Negative when a is older than b, zero when they rank equal, positive when a is newer.
int compare_versions(const shell::SemVer& a, const shell::SemVer& b);

// A version as an update feed writes it; a leading "v" is allowed ("v1.2.0").
Result<shell::SemVer> parse_offered_version(std::string_view text);

}  // namespace quarn::shell_updater
