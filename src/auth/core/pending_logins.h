#pragma once
// The app sign-ins in progress, by state. Entries are kept in order of creation, so that
// dropping the old ones costs only what is dropped (however many there are).
//
// What they may hold is bounded by the networks clients come from. A client (the limiter's
// key: an IPv4 address or an IPv6 /64) lies in wider networks (an IPv4 /24; an IPv6 /56, /48
// and /32), and each bounds what it holds: a client kPerClient states, a network one level wider
// four times as many as one a level narrower; the whole map stays within its byte budget.
//
// Room is shared fairly: when a client begins one more sign-in where a bound is reached, a state
// goes only from the client itself, or from a network (or client) that holds at least two more
// than the beginning client's own network (or the client itself) at the same level, so that it
// is left holding no less. Within the full network the way down goes through the networks
// holding the most, the beginning client's own first on a tie, to a client's oldest state. When
// no one holds more than the newcomer would, the begin is refused: a crowd spread over many
// addresses, one state each, fills its own networks' share and then waits, and never takes a
// sign-in of another network or of a client within its own. Not locked itself: AuthState keeps
// it behind its own lock.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "auth/core/keyed_hash.h"
#include "auth/records/app_records.h"

namespace quarn::auth {

// A client's key and the keys of the wider networks it lies in, narrowest first. Keys are
// compared exactly; a key names one network wherever it appears.
using ClientNetworks = std::vector<std::string>;

class PendingLogins {
 public:
  // Far beyond what the desktop sign-ins behind one address (a whole office behind one router)
  // begin within the ten minutes a state lives.
  static constexpr std::size_t kPerClient = 64;
  // What a network one level wider than another may hold, as a multiple of that one's bound.
  static constexpr std::size_t kPerWiderNetwork = 4;
  // The estimated memory of all entries together: tens of thousands of sign-ins.
  static constexpr std::size_t kMaxBytes = 32 * 1024 * 1024;

  explicit PendingLogins(std::size_t max_bytes = kMaxBytes) : max_bytes_(max_bytes) {}

  // Records a state as pending for a client (an entry with the same state is replaced), first
  // making room where the client or one of its networks is at its bound, then within the byte
  // budget, as told above. False, changing nothing, when no room may be taken from another. An
  // empty list counts as the one client "local".
  [[nodiscard]] bool insert(std::string state, const ClientNetworks& client, int64_t created_at);
  bool contains(std::string_view state) const;
  // Attaches the approval to a pending state (replacing an earlier one); false when the state
  // is not pending.
  bool approve(std::string_view state, records::PollLogin approval);
  // The approval of the state, which is then removed; none (changing nothing) when the state is
  // unknown or not approved yet.
  std::optional<records::PollLogin> take_approved(std::string_view state);
  // Removes every entry created before `cutoff`.
  void drop_created_before(int64_t cutoff);

  std::size_t size() const { return by_state_.size(); }
  // The estimated memory the entries hold.
  std::size_t bytes() const { return bytes_; }
  // The states pending for a client or within a network.
  std::size_t pending_for(std::string_view network) const;

 private:
  // When an entry was made: its created_at, then the order of insertion (the clock's seconds
  // tie); with its state, a view into the key of by_state_, whose nodes do not move.
  using Stamp = std::tuple<int64_t, uint64_t, std::string_view>;
  struct Network {
    const std::string* wider = nullptr;  // the key of the network a level wider, if any
    std::size_t level = 0;               // 0 for a client, 1 for the network above it, ...
    std::set<Stamp> states;              // oldest first
  };
  using Networks = std::unordered_map<std::string, Network, KeyedHash, std::equal_to<>>;
  struct Entry {
    int64_t created_at = 0;
    uint64_t order = 0;                          // of insertion
    std::optional<records::PollLogin> approved;  // the session token and profile to hand over
    const std::string* client = nullptr;  // the narrowest of its networks, a key of networks_
    std::size_t levels = 0;               // how many networks it lies in
    std::size_t bytes = 0;
  };
  using Map = std::unordered_map<std::string, Entry, KeyedHash, std::equal_to<>>;
  // A network's place among those a level narrower than the same network (the widest among
  // each other), in the order of who loses a state first: most states, then oldest state.
  struct Holding {
    const std::string* wider;
    std::size_t states;
    std::pair<int64_t, uint64_t> oldest;
    const std::string* network;
    std::strong_ordering operator<=>(const Holding& other) const;
    bool operator==(const Holding& other) const = default;
  };
  static std::size_t entry_bytes(const std::string& state, const Entry& entry);
  static Holding holding(const Networks::value_type& network);
  // The network of `key`, made at `level` with `wider` above it when new.
  Networks::iterator network_of(const std::string& key, std::size_t level,
                                const std::string* wider);
  void erase(Map::iterator it);
  void set_bytes(Entry& entry, std::size_t bytes);
  // What recording `state` for `networks` would add to bytes().
  std::size_t insertion_bytes(const std::string& state, const ClientNetworks& networks) const;
  // The state that goes so that the client of `networks` may hold one more within
  // networks[level] (the whole map when `level` is the list's length), as told above; never
  // `keep`. None when no state may go.
  std::optional<std::string_view> to_give_up(const ClientNetworks& networks, std::size_t level,
                                             std::string_view keep) const;
  // The oldest state of the client that `network` holds most in, going down through the largest
  // holders; none when one of them holds less than two more than the client of `networks` does
  // at its level.
  std::optional<std::string_view> from_largest(const Networks::value_type* network,
                                               const ClientNetworks& networks) const;
  // The largest holder among the networks a level narrower than `wider` (nullptr: the widest
  // networks), leaving out `other_than`.
  const Holding* largest_within(const std::string* wider, std::string_view other_than) const;
  // The client of an entry and the networks it lies in, narrowest first.
  ClientNetworks networks_of(const Entry& entry) const;

  std::size_t max_bytes_;
  Map by_state_;
  Networks networks_;
  // Every network's Holding.
  std::set<Holding> holdings_;
  // Every entry, oldest first.
  std::set<Stamp> by_time_;
  uint64_t inserted_ = 0;
  std::size_t bytes_ = 0;
};

}  // namespace quarn::auth
