#pragma once
// What a release's signature says about it. The signature's trusted comment, which the global
// signature binds to the package, names the program and the version it was released as:
//   quarn_trovik 0.2.0
// (further words, such as the platform, may follow). The feed's own answer is not signed, so the
// version it offers counts only when the signature names the same one, and a package signed as
// a version that is not newer than the installed one is refused: an old, once genuine package
// cannot be offered again as an update.
#include <string_view>

#include "common/result.h"
#include "shell/app_context.h"

namespace quarn::shell::updater {

Status check_signed_release(std::string_view trusted_comment, std::string_view program,
                            std::string_view offered_version, const SemVer& installed);

}  // namespace quarn::shell::updater
