#include "auth/core/password_check.h"

#include "auth/core/credentials.h"

namespace quarn::auth {

const std::string& dummy_password_hash() {
  static const std::string hash = [] {
    auto made = hash_password(new_token());
    return made ? std::move(made).value() : std::string();
  }();
  return hash;
}

bool check_password(AuthState& state, const std::optional<std::string>& stored_hash,
                    std::string_view password) {
  state.password_checks.fetch_add(1, std::memory_order_relaxed);
  if (!stored_hash) {
    // The result does not matter, only the work: nobody may sign in to a dummy.
    (void)verify_password(dummy_password_hash(), password);
    return false;
  }
  return verify_password(*stored_hash, password);
}

}  // namespace quarn::auth
