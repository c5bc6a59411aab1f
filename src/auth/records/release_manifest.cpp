/*
 * Reads the update manifest from raw bytes. A leading byte-order mark is taken off, the nested
 * readers fill the release and its map of platforms, and an error is moved back to its place in
 * the original bytes.
 */
#include "auth/records/release_manifest.h"

#include <array>

#include "json/read.h"

namespace quarn::records {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

constexpr std::array<json::FieldSpec, 2> kPlatformFields{{{"url"}, {"signature"}}};

// Positions here are the case numbers in read_file, so the two must change together.
constexpr std::array<json::FieldSpec, 4> kFileFields{{
    {"version"},
    {"notes", json::Presence::kObjectOnly},
    {"pubDate", json::Presence::kObjectOnly},
    {"platforms"},
}};

bool read_platform(json::Deserializer& d, ReleasePlatform& p) {
  return d.read_struct({"ReleasePlatform", kPlatformFields}, [&p](json::Deserializer& f, size_t i) {
    return i == 0 ? f.read_string(p.url) : f.read_string(p.signature);
  });
}

bool read_platforms(json::Deserializer& d, ReleaseFile& file) {
  return d.read_map([&file](json::Deserializer& f, std::string_view target) {
    // A fresh record for each entry, stored only once it has been read in full; a repeated target
    // then replaces the earlier entry whole.
    ReleasePlatform platform;
    if (!read_platform(f, platform)) return false;
    file.platforms.insert_or_assign(std::string(target), std::move(platform));
    return true;
  });
}

bool read_file(json::Deserializer& d, ReleaseFile& file) {
  return d.read_struct({"ReleaseFile", kFileFields}, [&file](json::Deserializer& f, size_t i) {
    switch (i) {
      case 0:
        return f.read_string(file.version);
      case 1:
        return f.read_string(file.notes);
      case 2:
        return f.read_string(file.pub_date);
      default:
        return read_platforms(f, file);
    }
  });
}

}  // namespace

Result<ReleaseFile, json::Error> read_release_file(std::string_view bytes) {
  const bool has_mark = bytes.starts_with(kByteOrderMark);
  if (has_mark) bytes.remove_prefix(kByteOrderMark.size());
  auto file = json::from_text<ReleaseFile>(bytes, read_file);
  // Positions are told in the file as the operator sees it, mark included.
  if (!file && has_mark && file.error().line == 1) {
    json::Error e = std::move(file).error();
    e.column += kByteOrderMark.size();
    return err(std::move(e));
  }
  return file;
}

}  // namespace quarn::records
