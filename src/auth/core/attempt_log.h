#pragma once
// The sign-in attempts by client key. Keys are also kept in order of their newest attempt, so
// that dropping the keys without a recent attempt costs only what is dropped, however many keys
// there are. Not locked itself: AuthState keeps it behind its own lock.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "auth/core/keyed_hash.h"

namespace quarn::auth {

class AttemptLog {
 public:
  std::size_t size() const { return by_key_.size(); }
  // The key's attempt times in the order they were recorded; null when the key is absent.
  const std::vector<int64_t>* times(std::string_view key) const;
  // Replaces the key's times (an empty list stays a key without attempts).
  void set(std::string key, std::vector<int64_t> times);
  // Removes every key whose newest attempt is at or before `cutoff`, and every key without one.
  void drop_idle(int64_t cutoff);
  // Drops the key's times at or before `cutoff`; then, when fewer than `limit` remain, records
  // `now` and gives true. A new key starts empty.
  bool record_within(std::string_view key, int64_t cutoff, std::size_t limit, int64_t now);

 private:
  struct Entry {
    std::vector<int64_t> times;
    int64_t newest;  // the latest of the times; the lowest value when there are none
  };
  using Map = std::unordered_map<std::string, Entry, KeyedHash, std::equal_to<>>;
  void reindex(Map::iterator it, int64_t newest);

  Map by_key_;
  // (newest time, key) of every key; the views point into the keys of by_key_, whose nodes do
  // not move.
  std::set<std::pair<int64_t, std::string_view>> by_newest_;
};

}  // namespace quarn::auth
