#pragma once
// The text columns that take values from outside, with their widths in characters as the schema
// declares them. Every such value is checked against its width before a statement runs: the
// database refuses a longer one in strict mode, which would reach the user as a server error
// instead of a clear refusal.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace quarn::db {

struct TextColumn {
  std::string_view table;
  std::string_view column;
  std::size_t width;  // characters (Unicode scalar values), not bytes
};

inline constexpr TextColumn kUserEmail{"users", "email", 320};
inline constexpr TextColumn kUserEmailNormalized{"users", "email_normalized", 320};
inline constexpr TextColumn kUserDisplayName{"users", "display_name", 120};
inline constexpr TextColumn kUserGoogleSub{"users", "google_sub", 255};
inline constexpr TextColumn kUserAvatarUrl{"users", "avatar_url", 1024};
inline constexpr TextColumn kScanKey{"scans", "scan_key", 64};
inline constexpr TextColumn kScanRepoName{"scans", "repo_name", 255};
inline constexpr TextColumn kScanRepoPath{"scans", "repo_path", 1024};
inline constexpr TextColumn kScanHeadBranch{"scans", "head_branch", 255};

// All of the above; the schema's own test holds them against the tables.
inline constexpr std::array kTextColumns{
    kUserEmail, kUserEmailNormalized, kUserDisplayName, kUserGoogleSub,  kUserAvatarUrl,
    kScanKey,   kScanRepoName,        kScanRepoPath,    kScanHeadBranch,
};

// Whether the text fits the column.
bool fits(const TextColumn& column, std::string_view text);
// The text, or as many of its first characters as the column holds (text that is not UTF-8 is
// made valid first). For values the user did not type, such as a name made from an address.
std::string cut_to_fit(const TextColumn& column, std::string_view text);

}  // namespace quarn::db
