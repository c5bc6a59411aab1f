#include "auth/core/pending_logins.h"

#include <algorithm>
#include <limits>

namespace quarn::auth {
namespace {

// What the allocator adds to each block, and the hash table's bucket: measured generously.
constexpr std::size_t kBlock = 16;

std::size_t text_bytes(const std::string& s) {
  return s.capacity() > 15 ? s.capacity() + 1 + kBlock : 0;  // short texts live in the string
}

std::size_t approval_bytes(const std::optional<records::PollLogin>& approval) {
  if (!approval) return 0;
  const records::UserProfile& p = approval->profile;
  return text_bytes(approval->token) + text_bytes(p.email) + text_bytes(p.display_name) +
         text_bytes(p.provider) + (p.avatar_url ? text_bytes(*p.avatar_url) : 0);
}

// A node of a tree set holding `T`.
template <class T>
constexpr std::size_t set_node_bytes() {
  return sizeof(T) + 4 * sizeof(void*) + kBlock;
}

// A network's key, its node in the index and its place in the order of holders.
std::size_t network_bytes(const std::string& key) {
  return sizeof(std::pair<const std::string, int>) + 64 + 2 * kBlock + sizeof(void*) +
         text_bytes(key) + set_node_bytes<std::pair<std::size_t, std::size_t>>() * 2;
}

const ClientNetworks& local_client() {
  static const ClientNetworks local{"local"};
  return local;
}

}  // namespace

std::strong_ordering PendingLogins::Holding::operator<=>(const Holding& other) const {
  if (auto c = std::compare_three_way{}(wider, other.wider); c != 0) return c;
  if (states != other.states) return other.states <=> states;
  if (oldest != other.oldest) return oldest <=> other.oldest;
  return std::compare_three_way{}(network, other.network);
}

std::size_t PendingLogins::entry_bytes(const std::string& state, const Entry& entry) {
  // The node with its key, the text of the key, the node in the order of creation and one in
  // each of its networks.
  return sizeof(Map::value_type) + 2 * kBlock + sizeof(void*) + text_bytes(state) +
         (1 + entry.levels) * set_node_bytes<Stamp>() + approval_bytes(entry.approved);
}

PendingLogins::Holding PendingLogins::holding(const Networks::value_type& network) {
  const Network& n = network.second;
  const auto& [created_at, order, state] = *n.states.begin();
  return Holding{n.wider, n.states.size(), {created_at, order}, &network.first};
}

PendingLogins::Networks::iterator PendingLogins::network_of(const std::string& key,
                                                            std::size_t level,
                                                            const std::string* wider) {
  auto it = networks_.find(key);
  if (it != networks_.end()) return it;
  it = networks_.emplace(key, Network{wider, level, {}}).first;
  bytes_ += network_bytes(it->first);
  return it;
}

std::size_t PendingLogins::insertion_bytes(const std::string& state,
                                           const ClientNetworks& networks) const {
  Entry entry;
  entry.levels = networks.size();
  std::size_t bytes = entry_bytes(state, entry);
  for (const std::string& key : networks) {
    if (!networks_.contains(key)) bytes += network_bytes(key);
  }
  return bytes;
}

bool PendingLogins::insert(std::string state, const ClientNetworks& client, int64_t created_at) {
  const ClientNetworks& networks = client.empty() ? local_client() : client;
  if (auto it = by_state_.find(state); it != by_state_.end()) erase(it);
  // Room at each network's bound, the client's first, then in the byte budget.
  std::size_t bound = kPerClient;
  for (std::size_t level = 0; level <= networks.size(); ++level, bound *= kPerWiderNetwork) {
    auto full = [&] {
      if (level == networks.size()) return bytes_ + insertion_bytes(state, networks) > max_bytes_;
      return pending_for(networks[level]) >= bound;
    };
    while (full()) {
      std::optional<std::string_view> lost = to_give_up(networks, level, {});
      if (!lost) return false;
      erase(by_state_.find(*lost));
    }
  }
  // The networks, widest first, so that each knows the one above it.
  std::vector<Networks::iterator> chain(networks.size());
  const std::string* wider = nullptr;
  for (std::size_t i = networks.size(); i-- > 0;) {
    chain[i] = network_of(networks[i], i, wider);
    wider = &chain[i]->first;
  }
  auto [it, inserted] = by_state_.emplace(std::move(state), Entry{});
  Entry& entry = it->second;
  entry.created_at = created_at;
  entry.order = inserted_++;
  entry.client = &chain.front()->first;
  entry.levels = chain.size();
  const Stamp at(created_at, entry.order, it->first);
  for (Networks::iterator network : chain) {
    if (!network->second.states.empty()) holdings_.erase(holding(*network));
    network->second.states.insert(at);
    holdings_.insert(holding(*network));
  }
  by_time_.insert(at);
  set_bytes(entry, entry_bytes(it->first, entry));
  return true;
}

bool PendingLogins::contains(std::string_view state) const { return by_state_.contains(state); }

bool PendingLogins::approve(std::string_view state, records::PollLogin approval) {
  auto it = by_state_.find(state);
  if (it == by_state_.end()) return false;
  it->second.approved = std::move(approval);
  set_bytes(it->second, entry_bytes(it->first, it->second));
  // The approval's texts take room as a state of the client would; when nobody holds more, the
  // map passes its budget by them until the program collects them (a sign-in each, so no more
  // than the states it holds).
  const ClientNetworks networks = networks_of(it->second);
  while (bytes_ > max_bytes_) {
    std::optional<std::string_view> lost = to_give_up(networks, networks.size(), it->first);
    if (!lost) break;
    erase(by_state_.find(*lost));
  }
  return true;
}

std::optional<records::PollLogin> PendingLogins::take_approved(std::string_view state) {
  auto it = by_state_.find(state);
  if (it == by_state_.end() || !it->second.approved) return std::nullopt;
  std::optional<records::PollLogin> approval = std::move(it->second.approved);
  erase(it);
  return approval;
}

void PendingLogins::drop_created_before(int64_t cutoff) {
  while (!by_time_.empty() && std::get<0>(*by_time_.begin()) < cutoff) {
    erase(by_state_.find(std::get<2>(*by_time_.begin())));
  }
}

std::size_t PendingLogins::pending_for(std::string_view network) const {
  auto it = networks_.find(network);
  return it == networks_.end() ? 0 : it->second.states.size();
}

void PendingLogins::set_bytes(Entry& entry, std::size_t bytes) {
  bytes_ = bytes_ - entry.bytes + bytes;
  entry.bytes = bytes;
}

const PendingLogins::Holding* PendingLogins::largest_within(const std::string* wider,
                                                            std::string_view other_than) const {
  auto it = holdings_.lower_bound(Holding{wider,
                                          std::numeric_limits<std::size_t>::max(),
                                          {std::numeric_limits<int64_t>::min(), 0},
                                          nullptr});
  // The order puts the most holding first: the one left out may come before the next.
  for (int i = 0; i < 2 && it != holdings_.end() && it->wider == wider; ++i, ++it) {
    if (*it->network != other_than) return &*it;
  }
  return nullptr;
}

std::optional<std::string_view> PendingLogins::from_largest(const Networks::value_type* network,
                                                            const ClientNetworks& networks) const {
  while (network->second.level > 0) {
    const Holding* largest = largest_within(&network->first, {});
    if (!largest) return std::nullopt;
    network = &*networks_.find(*largest->network);
    const std::size_t own =
        pending_for(networks[std::min(network->second.level, networks.size() - 1)]);
    if (largest->states < own + 2) return std::nullopt;
  }
  return std::get<2>(*network->second.states.begin());
}

std::optional<std::string_view> PendingLogins::to_give_up(const ClientNetworks& networks,
                                                          std::size_t level,
                                                          std::string_view keep) const {
  // Down from the full network along the client's own, while another holds no more than its own
  // would; off it into the other where that one holds more.
  const std::string* within = nullptr;  // the whole map
  if (level < networks.size()) within = &networks_.find(networks[level])->first;
  for (; level > 0; --level) {
    const std::string& own_key = networks[level - 1];
    const std::size_t own = pending_for(own_key);
    const Holding* other = largest_within(within, own_key);
    if (other && other->states >= own + 2) {
      if (auto lost = from_largest(&*networks_.find(*other->network), networks)) return lost;
    }
    if (own == 0) return std::nullopt;
    within = &networks_.find(own_key)->first;
  }
  // The client itself: its oldest state.
  for (const auto& [created_at, order, state] : networks_.find(*within)->second.states) {
    if (state != keep) return state;
  }
  return std::nullopt;
}

ClientNetworks PendingLogins::networks_of(const Entry& entry) const {
  ClientNetworks networks;
  for (const std::string* key = entry.client; key; key = networks_.find(*key)->second.wider) {
    networks.push_back(*key);
  }
  return networks;
}

void PendingLogins::erase(Map::iterator it) {
  Entry& entry = it->second;
  const Stamp at(entry.created_at, entry.order, it->first);
  const std::string* key = entry.client;
  while (key) {
    auto network = networks_.find(*key);
    holdings_.erase(holding(*network));
    network->second.states.erase(at);
    key = network->second.wider;
    if (network->second.states.empty()) {
      bytes_ -= network_bytes(network->first);
      networks_.erase(network);
    } else {
      holdings_.insert(holding(*network));
    }
  }
  bytes_ -= entry.bytes;
  by_time_.erase(at);
  by_state_.erase(it);
}

}  // namespace quarn::auth
