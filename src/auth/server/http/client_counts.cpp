/*
 * Keeps a sum per client in a map without zero entries, so that its size is the number of clients
 * holding something.
 */
#include "auth/server/http/client_counts.h"

#include <algorithm>

namespace quarn::http {

std::size_t ClientCounts::of(std::string_view client) const {
  auto it = by_client_.find(client);
  return it == by_client_.end() ? 0 : it->second;
}

void ClientCounts::add(std::string_view client, std::size_t n) {
  if (n == 0) return;
  auto it = by_client_.find(client);
  if (it == by_client_.end()) {
    by_client_.emplace(std::string(client), n);
  } else {
    it->second += n;
  }
}

void ClientCounts::remove(std::string_view client, std::size_t n) {
  auto it = by_client_.find(client);
  if (it == by_client_.end()) return;
  // Stops at zero instead of wrapping round: 5 off a sum of 3 leaves 0.
  it->second -= std::min(n, it->second);
  if (it->second == 0) by_client_.erase(it);
}

}  // namespace quarn::http
