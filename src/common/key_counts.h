#pragma once
// A count per key (a client's connections or bytes, an account's places), keeping only the keys
// whose count is above zero, so that what it holds follows what is in use. Not locked itself:
// its owner's lock guards it. An ordered map, since the keys may come from clients.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>

namespace quarn {

template <class Key>
class KeyCounts {
 public:
  template <class K>
  std::size_t of(const K& key) const {
    auto it = counts_.find(key);
    return it == counts_.end() ? 0 : it->second;
  }

  template <class K>
  void add(const K& key, std::size_t n = 1) {
    if (n == 0) return;
    auto it = counts_.find(key);
    if (it == counts_.end()) {
      counts_.emplace(Key(key), n);
    } else {
      it->second += n;
    }
  }

  // Takes `n` off the key's count (at most what it has); a key at zero is forgotten.
  template <class K>
  void remove(const K& key, std::size_t n = 1) {
    auto it = counts_.find(key);
    if (it == counts_.end()) return;
    it->second -= std::min(n, it->second);
    if (it->second == 0) counts_.erase(it);
  }

  // The keys whose count is above zero.
  std::size_t keys() const { return counts_.size(); }

 private:
  std::map<Key, std::size_t, std::less<>> counts_;
};

}  // namespace quarn
