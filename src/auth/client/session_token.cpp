/*
 * Keeps the session token in one file, protected with a key from `key_dir` when written. Reading
 * unprotects the bytes if it can and otherwise takes them as plain text; both forms then pass the
 * same checks. No failure is reported: a read yields none, and a write or removal just returns.
 */
#include "auth/client/session_token.h"

#include <unistd.h>

#include <system_error>

#include "auth/client/private_file.h"
#include "auth/client/token_protection.h"
#include "common/files.h"
#include "common/unicode.h"
#include "common/utf8.h"

namespace quarn::auth_client {

namespace fs = std::filesystem;

// A protected token takes about a hundred bytes; anything far larger is not ours.
constexpr std::size_t kMaxTokenFileBytes = 64 * 1024;

std::optional<fs::path> session_token_path(const AccountContext& ctx) {
  if (!ctx.data_dir) return std::nullopt;
  return *ctx.data_dir / "session.token";
}

std::optional<std::string> read_session_token(const AccountContext& ctx) {
  auto path = session_token_path(ctx);
  if (!path) return std::nullopt;
  auto bytes = read_regular_file(*path, {.max_bytes = kMaxTokenFileBytes});
  if (!bytes) return std::nullopt;
  std::optional<std::string> plain;
  if (ctx.key_dir) plain = unprotect_for_user(*bytes, *ctx.key_dir);
  // `bytes` is moved from only when unprotecting gave nothing, so the plain-text form stays
  // available until then.
  std::string text = plain ? std::move(*plain) : std::move(*bytes);
  if (!is_valid_utf8(text)) return std::nullopt;
  std::string_view token = trim_white_space(text);
  if (token.empty()) return std::nullopt;
  // Copied, because `token` is a view into the local `text`.
  return std::string(token);
}

void write_session_token(const AccountContext& ctx, std::string_view token) {
  auto path = session_token_path(ctx);
  // Without a key folder nothing is stored, rather than the token in plain text.
  if (!path || !ctx.key_dir) return;
  (void)make_private_dirs(path->parent_path());  // a failure shows in the write below
  auto sealed = protect_for_user(token, *ctx.key_dir);
  if (!sealed) return;
  (void)write_private_file(*path, *sealed, /*replace=*/true);
}

void clear_session_token(const AccountContext& ctx) {
  auto path = session_token_path(ctx);
  if (!path) return;
  ::unlink(path->c_str());  // a missing file is fine
}

}  // namespace quarn::auth_client
