// The shared object cache against a plain least-recently-used list kept beside it: the same
// objects kept and dropped, through many puts, gets and limit changes (the cache finds its
// entries in an open-addressing table, whose removals are easy to get wrong).
#include "analyzer/collect/object_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <map>
#include <random>
#include <string>

namespace quarn::analyzer {
namespace {

// The rules the cache states for one shard, kept the obvious way.
class Model {
 public:
  explicit Model(size_t limit) : limit_(limit) {}
  bool get(uint64_t key, ObjectData& data) {
    auto it = std::find_if(lru_.begin(), lru_.end(), [&](const auto& e) { return e.first == key; });
    if (it == lru_.end()) return false;
    lru_.splice(lru_.begin(), lru_, it);
    data = it->second;
    return true;
  }
  void put(uint64_t key, const ObjectData& data) {
    const size_t size = data->size() + DeltaBaseCache::kEntryCost;
    if (size > limit_ / DeltaBaseCache::kLargestShare) return;
    for (const auto& e : lru_) {
      if (e.first == key) return;
    }
    shrink(limit_ - size);
    lru_.emplace_front(key, data);
    bytes_ += size;
  }
  void set_limit(size_t limit) {
    limit_ = limit;
    shrink(limit);
  }

 private:
  void shrink(size_t limit) {
    while (!lru_.empty() && bytes_ > limit) {
      bytes_ -= lru_.back().second->size() + DeltaBaseCache::kEntryCost;
      lru_.pop_back();
    }
  }
  size_t limit_;
  size_t bytes_ = 0;
  std::list<std::pair<uint64_t, ObjectData>> lru_;
};

TEST(ObjectCache, KeepsAndDropsWhatALeastRecentlyUsedListWould) {
  std::mt19937 rng(7);
  size_t limit = 40000;
  DeltaBaseCache cache(limit, 1);
  Model model(limit);
  size_t hits = 0;
  size_t misses = 0;
  for (int step = 0; step < 200000; ++step) {
    // Offsets in a narrow range, so that keys collide in the table and entries come and go.
    const uint64_t offset = rng() % 150;
    const size_t pack = rng() % 2;
    const uint64_t key = (uint64_t{pack} << 48) ^ offset;
    const unsigned roll = rng() % 100;
    if (roll < 55) {
      git_object_t type = GIT_OBJECT_INVALID;
      ObjectData got;
      ObjectData expected;
      const bool found = cache.get(pack, offset, type, got);
      ASSERT_EQ(found, model.get(key, expected)) << "step " << step;
      if (found) {
        ASSERT_EQ(got, expected) << "step " << step;
        ASSERT_EQ(type, GIT_OBJECT_BLOB);
        ++hits;
      } else {
        ++misses;
      }
    } else if (roll < 99) {
      auto data = std::make_shared<const ObjectBytes>(std::string(rng() % 800, 'x'));
      cache.put(pack, offset, GIT_OBJECT_BLOB, data);
      model.put(key, data);
    } else {
      limit = 4000 + rng() % 60000;
      cache.set_limit(limit);
      model.set_limit(limit);
    }
  }
  // Both outcomes must have been common for the comparison to mean anything.
  EXPECT_GT(hits, 10000u);
  EXPECT_GT(misses, 10000u);
}

TEST(ObjectCache, ShardsKeepEverythingWithinTheLimitAndDropAllAtZero) {
  DeltaBaseCache cache(size_t{64} << 20);
  auto data = std::make_shared<const ObjectBytes>(std::string(100, 'y'));
  for (uint64_t offset = 0; offset < 20000; ++offset)
    cache.put(offset % 3, offset * 7, GIT_OBJECT_TREE, data);
  git_object_t type = GIT_OBJECT_INVALID;
  ObjectData got;
  for (uint64_t offset = 0; offset < 20000; ++offset) {
    ASSERT_TRUE(cache.get(offset % 3, offset * 7, type, got)) << offset;
    EXPECT_EQ(got, data);
    EXPECT_EQ(type, GIT_OBJECT_TREE);
  }
  EXPECT_FALSE(cache.get(0, 3, type, got));  // never put
  got.reset();
  cache.set_limit(0);
  for (uint64_t offset = 0; offset < 20000; offset += 97)
    EXPECT_FALSE(cache.get(offset % 3, offset * 7, type, got));
  EXPECT_EQ(data.use_count(), 1);          // the cache holds none of them any more
  cache.put(1, 5, GIT_OBJECT_TREE, data);  // nothing fits a zero limit
  EXPECT_FALSE(cache.get(1, 5, type, got));
}

TEST(ObjectCache, KeepsObjectsUpToItsShareOfAShard) {
  constexpr size_t kShard = 1000;
  DeltaBaseCache cache(kShard * DeltaBaseCache::kShards);
  const size_t largest = kShard / DeltaBaseCache::kLargestShare - DeltaBaseCache::kEntryCost;
  git_object_t type = GIT_OBJECT_INVALID;
  ObjectData got;
  for (const auto& [size, kept] : {std::pair{largest, true}, std::pair{largest + 1, false}}) {
    cache.put(0, size, GIT_OBJECT_BLOB,
              std::make_shared<const ObjectBytes>(std::string(size, 'z')));
    EXPECT_EQ(cache.get(0, size, type, got), kept) << size;
  }
}

}  // namespace
}  // namespace quarn::analyzer
