/*
 * Decides whether an installed program is offered an update. load_release_file turns the manifest
 * file into a record, and update_offer_for compares its version with the caller's through
 * parse_version before it looks up the target. Whatever rules an offer out ends in an empty
 * optional, so a caller cannot tell the reasons apart.
 */
#include "auth/server/update_feed.h"

#include <charconv>
#include <cstdio>
#include <string>

#include "auth/pages/release_files.h"
#include "common/log_line.h"
#include "common/unicode.h"

namespace quarn::server {

std::optional<Version> parse_version(std::string_view text) {
  text = trim_white_space(text);
  while (text.starts_with('v')) text.remove_prefix(1);
  // Without a suffix find_first_of gives npos and substr keeps the whole text. "1.4.0-beta.2"
  // becomes "1.4.0", so it compares equal to the plain release.
  text = text.substr(0, text.find_first_of("-+"));
  Version version{};
  for (std::size_t i = 0; i < version.size(); ++i) {
    const std::size_t dot = text.find('.');
    const bool last = i + 1 == version.size();
    // Three parts exactly: the last one runs to the end, the others end at a dot.
    if (last == (dot != std::string_view::npos)) return std::nullopt;
    const std::string_view part = text.substr(0, dot);
    if (part.empty()) return std::nullopt;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), version[i]);
    // from_chars reports a number beyond 32 bits as an error: 4294967295 is accepted, 4294967296
    // is not.
    if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
    if (!last) text.remove_prefix(dot + 1);
  }
  return version;
}

std::optional<records::ReleaseFile> load_release_file(const std::filesystem::path& path,
                                                      const LogRequest& asked_by) {
  std::optional<std::string> bytes = pages::read_regular_file(path);
  if (!bytes) return std::nullopt;
  auto manifest = records::read_release_file(*bytes);
  if (!manifest) {
    log_line(asked_by, "updates.json is present but unreadable: ", manifest.error().text());
    return std::nullopt;
  }
  return std::move(manifest).value();
}

std::optional<records::UpdateOffer> update_offer_for(
    const std::optional<records::ReleaseFile>& manifest, std::string_view target,
    std::string_view current) {
  if (!manifest) return std::nullopt;
  std::optional<Version> offered = parse_version(manifest->version);
  std::optional<Version> installed = parse_version(current);
  // The arrays compare from the major number on, as numbers: 1.10.0 is greater than 1.9.9. An
  // equal version gets no offer.
  if (!offered || !installed || !(*offered > *installed)) return std::nullopt;
  auto platform = manifest->platforms.find(target);
  if (platform == manifest->platforms.end()) return std::nullopt;
  if (platform->second.url.empty() || platform->second.signature.empty()) return std::nullopt;
  return records::UpdateOffer{manifest->version, manifest->notes, manifest->pub_date,
                              platform->second.url, platform->second.signature};
}

}  // namespace quarn::server
