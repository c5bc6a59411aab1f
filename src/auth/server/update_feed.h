#pragma once
// The update feed of the desktop program's updater: an offer when the manifest holds a newer
// release for the asking target, none otherwise. The manifest is read afresh for every check.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "auth/records/app_records.h"
#include "auth/records/release_manifest.h"
#include "common/log_line.h"

namespace quarn::server {

using Version = std::array<uint32_t, 3>;  // major, minor, patch

// "1.2.3", also with white space around it, any number of leading lower-case "v" and a suffix
// after the first "-" or "+". Exactly three parts of ASCII digits, each fitting in 32 bits.
std::optional<Version> parse_version(std::string_view text);

// None when the file cannot be read (nothing printed) or is no valid manifest (one line
// "updates.json is present but unreadable: {}" on standard error, about the request that asked).
std::optional<records::ReleaseFile> load_release_file(const std::filesystem::path& path,
                                                      const LogRequest& asked_by);

// An offer only when both versions parse, the manifest's is greater, and the target has an entry
// with a non-empty url and signature.
std::optional<records::UpdateOffer> update_offer_for(
    const std::optional<records::ReleaseFile>& manifest, std::string_view target,
    std::string_view current);

}  // namespace quarn::server
