#pragma once
// Objects read from packs (delta bases among them), by pack and offset, shared by every reader
// of a store. Sharded for concurrent readers; each shard keeps its share of the byte limit and
// drops its least recently used objects to make room, so large objects (the bases of long delta
// chains, the dearest to make again) stay as readily as small ones.
#include <git2.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::analyzer {

// The bytes of one object. Inflating or rebuilding an object writes every byte of it, so room
// for them is not cleared first: for the large files merges read that halves the work.
class ObjectBytes {
 public:
  ObjectBytes() = default;
  explicit ObjectBytes(std::string_view bytes) {
    if (allocate(bytes.size()) && !bytes.empty()) std::memcpy(data(), bytes.data(), bytes.size());
  }
  // Room for `size` bytes, to be written; the bytes held before are lost. False, leaving it
  // empty, when that much memory cannot be had (a size read from a corrupt file may be any).
  bool allocate(uint64_t size);

  // Never null, also for no bytes.
  char* data() { return bytes_ ? bytes_.get() : empty_; }
  const char* data() const { return bytes_ ? bytes_.get() : empty_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  operator std::string_view() const { return {data(), size_}; }

 private:
  std::unique_ptr<char[]> bytes_;
  size_t size_ = 0;
  size_t room_ = 0;
  char empty_[1] = {0};
};

using ObjectData = std::shared_ptr<const ObjectBytes>;

class DeltaBaseCache {
 public:
  // What each object costs the limit beyond its bytes.
  static constexpr size_t kEntryCost = 64;
  static constexpr unsigned kShards = 16;
  // The largest object a shard keeps, as a share of its limit: 1/kLargestShare. The versions of
  // a large file (which merges read, at the end of long delta chains) are the dearest to make
  // again: kept at up to half a shard rather than an eighth, a large history rebuilds a sixth
  // fewer bytes from deltas, a middling one three fifths fewer, in the same memory.
  static constexpr size_t kLargestShare = 2;

  explicit DeltaBaseCache(size_t limit_bytes, unsigned shards = kShards);
  bool get(size_t pack, uint64_t offset, git_object_t& type, ObjectData& data);
  void put(size_t pack, uint64_t offset, git_object_t type, const ObjectData& data);
  // A new byte limit; objects beyond it go at once.
  void set_limit(size_t limit_bytes);

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  // Entries live in one array per shard, linked by index from the most recently used to the
  // least (a free entry links to the next free one); a table with open addressing finds them by
  // key. Nothing but the objects themselves is allocated per entry: the walk puts and drops
  // objects all the time, and the whole cache is freed at the end of every analysis.
  struct Entry {
    uint64_t key = 0;
    ObjectData data;
    git_object_t type = GIT_OBJECT_INVALID;
    uint32_t newer = kNone;
    uint32_t older = kNone;
  };
  struct Shard {
    std::mutex mutex;
    std::vector<Entry> entries;
    std::vector<uint32_t> table;  // entry index + 1; 0 marks an empty place
    uint32_t newest = kNone;
    uint32_t oldest = kNone;
    uint32_t free = kNone;
    size_t count = 0;
    size_t bytes = 0;

    // The table place holding `key`, or the empty place where it would go.
    size_t place_of(uint64_t key) const;
    void unlink(uint32_t i);
    void link_newest(uint32_t i);
    void grow_table();
    void erase_place(size_t place);
    uint32_t insert(uint64_t key, git_object_t type, const ObjectData& data);
    // Drops the least recently used objects until at most `limit` bytes are held.
    void shrink(size_t limit, std::vector<ObjectData>& dropped);
  };
  static uint64_t key_of(size_t pack, uint64_t offset) { return (uint64_t{pack} << 48) ^ offset; }
  Shard& shard_of(uint64_t key);
  std::vector<Shard> shards_;  // never resized: a shard holds a mutex
  std::atomic<size_t> shard_limit_;
};

}  // namespace quarn::analyzer
