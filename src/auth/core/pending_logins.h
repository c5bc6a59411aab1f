#pragma once
// The app sign-ins in progress, by state. Entries are also kept in order of creation, so that
// dropping the old ones costs only what is dropped (however many there are), and their number
// is bounded, so that a flood of sign-ins begun and never finished cannot grow the map without
// end. Not locked itself: AuthState keeps it behind its own lock.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "auth/core/keyed_hash.h"
#include "auth/records/app_records.h"

namespace quarn::auth {

// One app sign-in in progress.
struct PendingLogin {
  int64_t created_at = 0;
  std::optional<PollLogin> approved;  // the session token and profile to hand over
};

class PendingLogins {
 public:
  // Desktop sign-ins live at most ten minutes; this many at once is far beyond what real users
  // begin, and keeps the map at a few megabytes.
  static constexpr std::size_t kMaxPending = 10'000;

  // Records a state as pending (an entry with the same state is replaced). False, changing
  // nothing, when kMaxPending states are pending already.
  bool insert(std::string state, int64_t created_at);
  // The entry of the state, or null. Valid until the map next changes.
  PendingLogin* find(std::string_view state);
  // Removes the entry of the state, if any.
  void erase(std::string_view state);
  // Removes every entry created before `cutoff`.
  void drop_created_before(int64_t cutoff);
  std::size_t size() const { return by_state_.size(); }

 private:
  using Map = std::unordered_map<std::string, PendingLogin, KeyedHash, std::equal_to<>>;
  void erase(Map::iterator it);

  Map by_state_;
  // (created_at, state) of every entry; the views point into the keys of by_state_, whose
  // nodes do not move.
  std::set<std::pair<int64_t, std::string_view>> by_time_;
};

}  // namespace quarn::auth
