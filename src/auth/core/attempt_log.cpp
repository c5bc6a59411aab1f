/*
 * Keeps the attempt times of a key in a hash map and mirrors its newest time in an ordered set.
 * Changes are made to the times first, then reindex moves the key's set entry to match; idle keys
 * are taken from the front of the set.
 */
#include "auth/core/attempt_log.h"

#include <algorithm>
#include <limits>

namespace quarn::auth {
namespace {

// Sorts before every other time, so a key without attempts is dropped whatever the cutoff.
constexpr int64_t kNone = std::numeric_limits<int64_t>::min();

int64_t newest_of(const std::vector<int64_t>& times) {
  return times.empty() ? kNone : *std::max_element(times.begin(), times.end());
}

}  // namespace

const std::vector<int64_t>* AttemptLog::times(std::string_view key) const {
  auto it = by_key_.find(key);
  return it == by_key_.end() ? nullptr : &it->second.times;
}

void AttemptLog::set(std::string key, std::vector<int64_t> times) {
  auto it = by_key_.find(key);
  if (it == by_key_.end()) {
    it = by_key_.emplace(std::move(key), Entry{{}, kNone}).first;
    // The view must be of the map's own key: the argument was moved from, or belongs to the
    // caller.
    by_newest_.emplace(kNone, std::string_view(it->first));
  }
  const int64_t newest = newest_of(times);
  it->second.times = std::move(times);
  reindex(it, newest);
}

void AttemptLog::drop_idle(int64_t cutoff) {
  while (!by_newest_.empty() && by_newest_.begin()->first <= cutoff) {
    auto it = by_key_.find(by_newest_.begin()->second);
    // The set entry goes first, because its view points into the map node erased next.
    by_newest_.erase(by_newest_.begin());
    by_key_.erase(it);
  }
}

bool AttemptLog::record_within(std::string_view key, int64_t cutoff, std::size_t limit,
                               int64_t now) {
  auto it = by_key_.find(key);
  if (it == by_key_.end()) {
    it = by_key_.emplace(std::string(key), Entry{{}, kNone}).first;
    by_newest_.emplace(kNone, std::string_view(it->first));
  }
  std::vector<int64_t>& times = it->second.times;
  // Times after now (a clock that went back) stay counted.
  std::erase_if(times, [&](int64_t t) { return t <= cutoff; });
  const bool allowed = times.size() < limit;
  // A refused attempt adds nothing, so retrying while blocked does not prolong the wait.
  if (allowed) times.push_back(now);
  reindex(it, newest_of(times));
  return allowed;
}

void AttemptLog::reindex(Map::iterator it, int64_t newest) {
  if (it->second.newest == newest) return;
  // The old pair is what finds the entry, so it must be erased before `newest` changes.
  by_newest_.erase({it->second.newest, std::string_view(it->first)});
  it->second.newest = newest;
  by_newest_.emplace(newest, std::string_view(it->first));
}

}  // namespace quarn::auth
