#pragma once
// What a release's signature says about it. The signature's trusted comment, which the global
// signature binds to the package, names the program, the version it was released as and the
// platform it was built for:
//   quarn_trovik 0.2.0 linux-x86_64
// (further words may follow). The feed's own answer is not signed, so the version it offers
// counts only when the signature names the same one; a package signed as a version that is not
// newer than the installed one is refused (an old, once genuine package cannot be offered again
// as an update); and a package signed for another platform is refused (a genuine release for
// another processor would leave a program that cannot start).
#include <string_view>

#include "common/result.h"
#include "shell/app_context.h"

namespace quarn::shell_updater {

struct ReleaseTarget {
  std::string_view program;   // "quarn_trovik"
  std::string_view platform;  // "linux-x86_64": the feed's {{target}}-{{arch}}
};

Status check_signed_release(std::string_view trusted_comment, const ReleaseTarget& target,
                            std::string_view offered_version, const shell::SemVer& installed);

}  // namespace quarn::shell_updater
