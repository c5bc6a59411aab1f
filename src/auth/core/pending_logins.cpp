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

std::size_t approval_bytes(const std::optional<PollLogin>& approval) {
  if (!approval) return 0;
  const UserProfile& p = approval->profile;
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
                                                            const std::string* wider) {
  auto it = networks_.find(key);
  if (it != networks_.end()) return it;
  it = networks_.emplace(key, Network{wider, {}}).first;
  bytes_ += network_bytes(it->first);
  return it;
}

void PendingLogins::insert(std::string state, const ClientNetworks& client, int64_t created_at) {
  const ClientNetworks& networks = client.empty() ? local_client() : client;
  if (auto it = by_state_.find(state); it != by_state_.end()) erase(it);
  // Room at each network's bound, the client's first.
  std::size_t bound = kPerClient;
  for (const std::string& key : networks) {
    for (auto it = networks_.find(key); it != networks_.end() && it->second.states.size() >= bound;
         it = networks_.find(key)) {
      erase(by_state_.find(std::get<2>(*it->second.states.begin())));
    }
    bound *= kPerWiderNetwork;
  }
  // The networks, widest first, so that each knows the one above it.
  std::vector<Networks::iterator> chain(networks.size());
  const std::string* wider = nullptr;
  for (std::size_t i = networks.size(); i-- > 0;) {
    chain[i] = network_of(networks[i], wider);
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
  shrink_to_budget(it);
}

bool PendingLogins::contains(std::string_view state) const { return by_state_.contains(state); }

bool PendingLogins::approve(std::string_view state, PollLogin approval) {
  auto it = by_state_.find(state);
  if (it == by_state_.end()) return false;
  it->second.approved = std::move(approval);
  set_bytes(it->second, entry_bytes(it->first, it->second));
  shrink_to_budget(it);
  return true;
}

std::optional<PollLogin> PendingLogins::take_approved(std::string_view state) {
  auto it = by_state_.find(state);
  if (it == by_state_.end() || !it->second.approved) return std::nullopt;
  std::optional<PollLogin> approval = std::move(it->second.approved);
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

std::optional<std::string_view> PendingLogins::next_to_lose(std::string_view keep) const {
  // From the widest networks down: the one holding the most at each level.
  const std::string* wider = nullptr;
  const Network* network = nullptr;
  for (;;) {
    auto first = holdings_.lower_bound(Holding{wider,
                                               std::numeric_limits<std::size_t>::max(),
                                               {std::numeric_limits<int64_t>::min(), 0},
                                               nullptr});
    if (first == holdings_.end() || first->wider != wider) break;
    network = &networks_.find(*first->network)->second;
    wider = first->network;
  }
  if (network) {
    for (const auto& [created_at, order, state] : network->states) {
      if (state != keep) return state;
    }
  }
  // The client holding the most holds only the state to keep: the oldest of all goes.
  for (const auto& [created_at, order, state] : by_time_) {
    if (state != keep) return state;
  }
  return std::nullopt;
}

void PendingLogins::shrink_to_budget(Map::iterator keep) {
  const std::string_view kept = keep->first;
  while (bytes_ > max_bytes_) {
    std::optional<std::string_view> victim = next_to_lose(kept);
    if (!victim) return;
    erase(by_state_.find(*victim));
  }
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
