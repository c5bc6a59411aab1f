#include "auth/core/pending_logins.h"

#include <algorithm>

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

// A client's key, its list, its node in the client index and its node in the order of holders.
std::size_t client_bytes(const std::string& client) {
  return sizeof(std::pair<const std::string, std::vector<std::string_view>>) + 2 * kBlock +
         sizeof(void*) + text_bytes(client) + sizeof(std::size_t) + sizeof(int64_t) +
         sizeof(std::string_view) + 4 * sizeof(void*) + kBlock;
}

}  // namespace

std::size_t PendingLogins::entry_bytes(const std::string& state, const Entry& entry) {
  // The node with its key, the text of the key, the node in the order of creation and the
  // place in the client's list.
  return sizeof(Map::value_type) + 2 * kBlock + sizeof(void*) + text_bytes(state) +
         sizeof(std::pair<int64_t, std::string_view>) + 4 * sizeof(void*) + kBlock +
         2 * sizeof(std::string_view) + approval_bytes(entry.approved);
}

PendingLogins::Holding PendingLogins::holding(Clients::const_iterator owner) const {
  const std::vector<std::string_view>& states = owner->second;
  return Holding{states.size(), by_state_.find(states.front())->second.created_at, owner->first};
}

void PendingLogins::insert(std::string state, std::string_view client, int64_t created_at) {
  if (auto it = by_state_.find(state); it != by_state_.end()) erase(it);
  auto owner = by_client_.find(client);
  if (owner == by_client_.end()) {
    owner = by_client_.emplace(std::string(client), std::vector<std::string_view>()).first;
    bytes_ += client_bytes(owner->first);
  }
  // The client keeps at least one state here, so its index entry stays.
  if (owner->second.size() >= kPerClient) erase(by_state_.find(owner->second.front()));
  if (!owner->second.empty()) by_holding_.erase(holding(owner));
  auto [it, inserted] = by_state_.emplace(std::move(state), Entry{created_at, std::nullopt, {}, 0});
  it->second.client = owner->first;
  owner->second.push_back(it->first);
  by_holding_.insert(holding(owner));
  by_time_.emplace(created_at, std::string_view(it->first));
  set_bytes(it->second, entry_bytes(it->first, it->second));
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
  while (!by_time_.empty() && by_time_.begin()->first < cutoff) {
    erase(by_state_.find(by_time_.begin()->second));
  }
}

std::size_t PendingLogins::pending_for(std::string_view client) const {
  auto it = by_client_.find(client);
  return it == by_client_.end() ? 0 : it->second.size();
}

void PendingLogins::set_bytes(Entry& entry, std::size_t bytes) {
  bytes_ = bytes_ - entry.bytes + bytes;
  entry.bytes = bytes;
}

void PendingLogins::shrink_to_budget(Map::iterator keep) {
  const std::string_view kept = keep->first;
  while (bytes_ > max_bytes_) {
    // The first holder's oldest state; the next one when that is `keep`, or the next holder's
    // when `keep` is all the first one holds.
    std::optional<std::string_view> victim;
    for (const Holding& h : by_holding_) {
      const std::vector<std::string_view>& states = by_client_.find(h.client)->second;
      auto other =
          std::find_if(states.begin(), states.end(), [&](std::string_view s) { return s != kept; });
      if (other != states.end()) {
        victim = *other;
        break;
      }
    }
    if (!victim) return;
    erase(by_state_.find(*victim));
  }
}

void PendingLogins::erase(Map::iterator it) {
  Entry& entry = it->second;
  auto owner = by_client_.find(entry.client);
  std::vector<std::string_view>& states = owner->second;
  by_holding_.erase(holding(owner));
  states.erase(std::find(states.begin(), states.end(), std::string_view(it->first)));
  if (states.empty()) {
    bytes_ -= client_bytes(owner->first);
    by_client_.erase(owner);
  } else {
    by_holding_.insert(holding(owner));
  }
  bytes_ -= entry.bytes;
  by_time_.erase({entry.created_at, std::string_view(it->first)});
  by_state_.erase(it);
}

}  // namespace quarn::auth
