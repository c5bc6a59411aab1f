#pragma once
// The app sign-ins in progress, by state. Entries are kept in order of creation, so that
// dropping the old ones costs only what is dropped (however many there are). What they may hold
// is bounded twice: each client (the limiter's key: an IPv4 address or an IPv6 /64) keeps at
// most kPerClient states (beginning one more drops that client's oldest), so no flood from one
// client touches another's sign-in; and the whole map stays within its byte budget, however
// many clients a flood comes from: over it, the client holding the most states loses its
// oldest one (of equal holders, the one whose oldest state is oldest), so a flood spread over
// many clients pays with its own states before a client with one sign-in loses it. Not locked
// itself: AuthState keeps it behind its own lock.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "auth/core/keyed_hash.h"
#include "auth/records/app_records.h"

namespace quarn::auth {

class PendingLogins {
 public:
  // Far beyond what the desktop sign-ins behind one address (a whole office behind one router)
  // begin within the ten minutes a state lives.
  static constexpr std::size_t kPerClient = 64;
  // The estimated memory of all entries together: tens of thousands of sign-ins.
  static constexpr std::size_t kMaxBytes = 32 * 1024 * 1024;

  explicit PendingLogins(std::size_t max_bytes = kMaxBytes) : max_bytes_(max_bytes) {}

  // Records a state as pending for `client` (an entry with the same state is replaced), first
  // dropping the client's oldest state when it has kPerClient, then, while the map would pass
  // its budget, the oldest state of the client holding the most (never the one inserted).
  void insert(std::string state, std::string_view client, int64_t created_at);
  bool contains(std::string_view state) const;
  // Attaches the approval to a pending state (replacing an earlier one); false when the state
  // is not pending.
  bool approve(std::string_view state, PollLogin approval);
  // The approval of the state, which is then removed; none (changing nothing) when the state is
  // unknown or not approved yet.
  std::optional<PollLogin> take_approved(std::string_view state);
  // Removes every entry created before `cutoff`.
  void drop_created_before(int64_t cutoff);

  std::size_t size() const { return by_state_.size(); }
  // The estimated memory the entries hold.
  std::size_t bytes() const { return bytes_; }
  // The states pending for a client.
  std::size_t pending_for(std::string_view client) const;

 private:
  struct Entry {
    int64_t created_at = 0;
    std::optional<PollLogin> approved;  // the session token and profile to hand over
    std::string_view client;            // a key of by_client_
    std::size_t bytes = 0;
  };
  using Map = std::unordered_map<std::string, Entry, KeyedHash, std::equal_to<>>;
  // A client's states, oldest first (views into the keys of by_state_).
  using Clients =
      std::unordered_map<std::string, std::vector<std::string_view>, KeyedHash, std::equal_to<>>;
  // A client's place in the order of who loses a state first: most states, then oldest state.
  struct Holding {
    std::size_t states;
    int64_t oldest;
    std::string_view client;  // a key of by_client_
    auto operator<=>(const Holding& other) const {
      if (states != other.states) return other.states <=> states;
      if (oldest != other.oldest) return oldest <=> other.oldest;
      return client <=> other.client;
    }
  };
  static std::size_t entry_bytes(const std::string& state, const Entry& entry);
  Holding holding(Clients::const_iterator owner) const;
  void erase(Map::iterator it);
  void set_bytes(Entry& entry, std::size_t bytes);
  // While the map holds more than its budget, drops the oldest state of the client holding the
  // most, never `keep`.
  void shrink_to_budget(Map::iterator keep);

  std::size_t max_bytes_;
  Map by_state_;
  Clients by_client_;
  // Every client's Holding, the first to lose a state first.
  std::set<Holding> by_holding_;
  // (created_at, state) of every entry; the views point into the keys of by_state_, whose
  // nodes do not move.
  std::set<std::pair<int64_t, std::string_view>> by_time_;
  std::size_t bytes_ = 0;
};

}  // namespace quarn::auth
