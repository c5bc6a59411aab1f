/*
 * Keeps recently used objects in memory by pack and offset, within a byte limit split evenly
 * between shards. A mixed key picks the shard and the first place in its table; the table leads to
 * an entry, and the entries also form a list by last use. A lookup moves its entry to the newest
 * end, while a store shrinks the shard from the oldest end before it inserts. Table, list, free
 * entries and totals must change together, so the shard's methods run with its mutex held.
 */
#include "analyzer/collect/object_cache.h"

#include <limits>
#include <new>
#include <utility>

namespace quarn::analyzer {

bool ObjectBytes::allocate(uint64_t size) {
  // A smaller size reuses the buffer: 100 bytes after 4000 leave room_ at 4000.
  if (size <= room_) {
    size_ = static_cast<size_t>(size);
    return true;
  }
  // The old buffer goes before the new one is requested, so the two are not held at once and a
  // failure leaves the object empty.
  bytes_.reset();
  size_ = 0;
  room_ = 0;
  if (size > std::numeric_limits<size_t>::max() / 2) return false;
  try {
    bytes_ = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  size_ = room_ = static_cast<size_t>(size);
  return true;
}

namespace {

uint64_t mix(uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdull;
  k ^= k >> 33;
  return k;
}

// The shard comes from the mixed key modulo the shard count, a key's first table place from its
// bits above the lowest four.
size_t home_of(uint64_t key, size_t mask) { return static_cast<size_t>(mix(key) >> 4) & mask; }

}  // namespace

DeltaBaseCache::DeltaBaseCache(size_t limit_bytes, unsigned shards)
    : shards_(shards == 0 ? 1 : shards), shard_limit_(limit_bytes / shards_.size()) {}

DeltaBaseCache::Shard& DeltaBaseCache::shard_of(uint64_t key) {
  return shards_[mix(key) % shards_.size()];
}

// Linear probing: the mask needs a table size that is a power of two, and the loop needs an empty
// place to stop at. The table must already exist.
size_t DeltaBaseCache::Shard::place_of(uint64_t key) const {
  const size_t mask = table.size() - 1;
  size_t place = home_of(key, mask);
  while (table[place] != 0 && entries[table[place] - 1].key != key) place = (place + 1) & mask;
  return place;
}

void DeltaBaseCache::Shard::unlink(uint32_t i) {
  Entry& e = entries[i];
  if (e.newer != kNone) {
    entries[e.newer].older = e.older;
  } else {
    newest = e.older;
  }
  if (e.older != kNone) {
    entries[e.older].newer = e.newer;
  } else {
    oldest = e.newer;
  }
  e.newer = kNone;
  e.older = kNone;
}

void DeltaBaseCache::Shard::link_newest(uint32_t i) {
  Entry& e = entries[i];
  e.newer = kNone;
  e.older = newest;
  if (newest != kNone) entries[newest].newer = i;
  newest = i;
  if (oldest == kNone) oldest = i;
}

// Places depend on the mask, so each entry is placed anew; the entries and their list stay where
// they are.
void DeltaBaseCache::Shard::grow_table() {
  std::vector<uint32_t> old = std::move(table);
  table.assign(old.empty() ? 64 : old.size() * 2, 0);
  for (uint32_t slot : old) {
    if (slot != 0) table[place_of(entries[slot - 1].key)] = slot;
  }
}

void DeltaBaseCache::Shard::erase_place(size_t place) {
  // Later entries of the same run move back into the hole unless their first place lies after
  // it, so that every entry stays reachable from its first place without gaps.
  const size_t mask = table.size() - 1;
  size_t hole = place;
  for (size_t next = (hole + 1) & mask; table[next] != 0; next = (next + 1) & mask) {
    const size_t home = home_of(entries[table[next] - 1].key, mask);
    // With a hole at 10, an entry at 12 whose first place is 10 moves (2 >= 2), while one at 11
    // whose first place is 11 stays (0 < 1). The mask keeps these distances right across the
    // table's end.
    if (((next - home) & mask) >= ((next - hole) & mask)) {
      table[hole] = table[next];
      hole = next;
    }
  }
  table[hole] = 0;
}

uint32_t DeltaBaseCache::Shard::insert(uint64_t key, git_object_t type, const ObjectData& data) {
  // At most half the places are filled: 64 hold 32 entries, and the 33rd doubles the table.
  if ((count + 1) * 2 > table.size()) grow_table();
  uint32_t i = free;
  if (i != kNone) {
    free = entries[i].older;
  } else {
    i = static_cast<uint32_t>(entries.size());
    entries.emplace_back();
  }
  // Taken only after emplace_back, which may move the array.
  Entry& e = entries[i];
  e.key = key;
  e.type = type;
  e.data = data;
  table[place_of(key)] = i + 1;
  link_newest(i);
  ++count;
  bytes += data->size() + kEntryCost;
  return i;
}

void DeltaBaseCache::Shard::shrink(size_t limit, std::vector<ObjectData>& dropped) {
  while (oldest != kNone && bytes > limit) {
    const uint32_t i = oldest;
    Entry& e = entries[i];
    erase_place(place_of(e.key));
    unlink(i);
    bytes -= e.data->size() + kEntryCost;
    --count;
    dropped.push_back(std::move(e.data));
    e.data.reset();
    e.older = free;
    free = i;
  }
}

bool DeltaBaseCache::get(size_t pack, uint64_t offset, git_object_t& type, ObjectData& data) {
  const uint64_t key = key_of(pack, offset);
  Shard& shard = shard_of(key);
  std::lock_guard lock(shard.mutex);
  // A shard never filled has no table to probe.
  if (shard.count == 0) return false;
  const uint32_t slot = shard.table[shard.place_of(key)];
  if (slot == 0) return false;
  const uint32_t i = slot - 1;
  if (shard.newest != i) {
    shard.unlink(i);
    shard.link_newest(i);
  }
  type = shard.entries[i].type;
  data = shard.entries[i].data;
  return true;
}

void DeltaBaseCache::put(size_t pack, uint64_t offset, git_object_t type, const ObjectData& data) {
  const size_t size = data->size() + kEntryCost;
  const size_t limit = shard_limit_.load(std::memory_order_relaxed);
  // The refusal also ensures that limit - size below cannot wrap.
  if (size > limit / kLargestShare) return;
  const uint64_t key = key_of(pack, offset);
  Shard& shard = shard_of(key);
  std::vector<ObjectData> dropped;  // released outside the lock
  std::lock_guard lock(shard.mutex);
  if (shard.count != 0 && shard.table[shard.place_of(key)] != 0) return;
  shard.shrink(limit - size, dropped);
  shard.insert(key, type, data);
}

void DeltaBaseCache::set_limit(size_t limit_bytes) {
  shard_limit_ = limit_bytes / shards_.size();
  for (Shard& shard : shards_) {
    // Declared before the lock, so the objects are released after it is unlocked.
    std::vector<ObjectData> dropped;
    std::lock_guard lock(shard.mutex);
    shard.shrink(shard_limit_, dropped);
  }
}

}  // namespace quarn::analyzer
