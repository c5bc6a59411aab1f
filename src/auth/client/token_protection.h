#pragma once
// Protection of a small secret at rest for the current user: libsodium's secretbox under a
// random 32-byte key kept in a key file that only this user can read (folder 0700, file 0600).
// It keeps the secret from other users and from a copied data folder; processes of the same user
// can still read it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::auth_client {

// The key folder: "com.quarn.trovik/keys" under $XDG_CONFIG_HOME when that is absolute, else
// under ~/.config. None when neither can be found.
std::optional<std::filesystem::path> default_key_dir();

// The protected bytes; creates the key when there is none (or replaces one that is unusable).
// None when no key could be had.
std::optional<std::string> protect_for_user(std::string_view plain,
                                            const std::filesystem::path& key_dir);
// The plain text; none when the bytes are not data protected with this user's key.
std::optional<std::string> unprotect_for_user(std::string_view data,
                                              const std::filesystem::path& key_dir);

}  // namespace quarn::auth_client
