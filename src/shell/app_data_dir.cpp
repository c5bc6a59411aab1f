/*
 * Works out the per-user data folder from the environment, falling back to the user database when
 * neither variable holds an absolute path. The path is only composed; nothing is created or
 * checked on disk.
 */
#include "shell/app_data_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace quarn::shell {
namespace {

// An unset variable and an empty one both fail here, so they are treated alike.
bool is_absolute(const char* path) { return path != nullptr && path[0] == '/'; }

// The home folder from the user database, for sessions started without HOME.
std::string home_from_passwd() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when the system states no limit.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry gives a zero return with found still null, so both need testing.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return {};
  }
  // pw_dir points into buffer, so it must be copied into the returned string before buffer is
  // destroyed.
  return found->pw_dir;
}

}  // namespace

Result<std::filesystem::path> app_data_dir_from(std::string_view identifier,
                                                const char* xdg_data_home, const char* home) {
  if (is_absolute(xdg_data_home)) return std::filesystem::path(xdg_data_home) / identifier;
  if (is_absolute(home)) return std::filesystem::path(home) / ".local" / "share" / identifier;
  return err(std::string("the home folder is unknown (HOME is not an absolute path)"));
}

Result<std::filesystem::path> resolve_app_data_dir(std::string_view identifier) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (is_absolute(xdg) || is_absolute(home)) return app_data_dir_from(identifier, xdg, home);
  std::string from_passwd = home_from_passwd();
  // An empty result becomes null, which ends in the error about the unknown home folder.
  return app_data_dir_from(identifier, nullptr,
                           from_passwd.empty() ? nullptr : from_passwd.c_str());
}

}  // namespace quarn::shell
