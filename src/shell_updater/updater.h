#pragma once
// The application updater of one running program, built from the "updater" plug-in settings of
// the application context: asks the update feed whether a newer version is offered, and puts an
// offered package in place of the program's file once its signature has been checked.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "json/value.h"
#include "shell/app_context.h"
#include "shell_updater/minisign.h"

namespace quarn::shell_updater {

// The names the feed is asked with: {{target}} and {{arch}} of the endpoint.
std::string_view host_target();  // "linux"
std::string_view host_arch();    // "x86_64", "aarch64", ...

// What the updater updates.
struct Installation {
  shell::SemVer current_version;
  std::filesystem::path program_file;  // replaced by an install
  std::string target{host_target()};
  std::string arch{host_arch()};
  // The first word of a release signature's trusted comment.
  std::string program_name = "quarn_trovik";

  std::string platform() const { return target + "-" + arch; }  // "linux-x86_64"
};

// A download may take long on a slow line, but it may not stand still, nor trickle on without
// end: today's program takes about 2.5 MB, which the whole time allows at 4.5 KB/s. The package
// goes to a file beside the program as it arrives, never held in memory whole.
struct DownloadLimits {
  std::chrono::milliseconds stall{std::chrono::seconds(30)};  // no byte for this long
  std::chrono::milliseconds total{std::chrono::minutes(10)};  // the whole download
  std::size_t max_package_bytes = std::size_t{128} << 20;
};

// An offer of the feed that is newer than the installed version.
struct Update {
  std::string version;  // as the feed wrote it
  std::string notes;    // empty when the feed gave none
  std::string pub_date;
  std::string url;
  std::string signature;
};

// The offer in a feed's answer: a JSON object whose version, url and signature are texts, and
// whose notes and pub_date are texts, null or absent. Its version is not judged here.
Result<Update> read_offer(std::string_view body);

class Updater {
 public:
  // `settings` is {"endpoints": [URL template, ...], "pubkey": key text}; the templates may hold
  // {{target}}, {{arch}} and {{current_version}} and must be https addresses (http only to this
  // machine). The key is read by `read_public_key`.
  static Result<Updater> build(const json::Value& settings, Installation installation,
                               DownloadLimits limits = {});

  // Asks the endpoints in order until one answers: 204 means no update; a 2xx answer holds an
  // offer, which counts only when its version is newer than the installed one.
  Result<std::optional<Update>> check() const;

  // Checks the signature's form and signer and that its trusted comment names this program, the
  // offered version and this platform (see signed_release.h); then, with the program's folder
  // known to be writable, downloads the package to a temporary beside the program, checks its
  // signature, and only then renames it over the program file. On any failure the program file
  // is unchanged and the temporary is removed.
  Status download_and_install(const Update& update) const;

  const std::vector<std::string>& endpoints() const { return endpoints_; }
  const std::filesystem::path& program_file() const { return installation_.program_file; }

 private:
  Updater() = default;

  std::vector<std::string> endpoints_;  // placeholders filled in
  MinisignPublicKey key_;
  Installation installation_;
  DownloadLimits limits_;
};

}  // namespace quarn::shell_updater
