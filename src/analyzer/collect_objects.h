#pragma once
// Object reading for the history walk's workers. The library serialises every pack read on a
// lock shared by all repository handles, so the walk reads packs and loose objects itself: the
// pack indexes and pack files are mapped read-only once and shared, and every worker has its
// own inflater and delta-base cache. An object this reader cannot find or decode is read
// through the library, whose answer (and error) then stands.
#include <git2.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarn::analyzer {

class MappedFile;

// The packs and loose-object folders of one repository (its alternates included).
class ObjectStore {
 public:
  static std::shared_ptr<const ObjectStore> open(git_repository* repo);
  ~ObjectStore();

  struct Pack {
    std::string path;
    std::unique_ptr<MappedFile> index;
    std::unique_ptr<MappedFile> data;
    uint32_t count = 0;
  };
  struct Location {
    const Pack* pack = nullptr;
    size_t pack_number = 0;
    uint64_t offset = 0;
  };
  // The pack entry of an object, if a pack holds it.
  bool find(const unsigned char* oid, Location& out) const;
  const std::vector<std::string>& loose_folders() const { return loose_folders_; }

 private:
  std::vector<Pack> packs_;
  std::vector<std::string> loose_folders_;
};

// Reads objects for one thread.
class ObjectReader {
 public:
  ObjectReader(std::shared_ptr<const ObjectStore> store, git_repository* repo,
               size_t base_cache_bytes);
  ~ObjectReader();
  ObjectReader(const ObjectReader&) = delete;
  ObjectReader& operator=(const ObjectReader&) = delete;

  // The content of the object `id`, which must be of type `type`. Null with the library's
  // error set when it cannot be read (missing, corrupt, or of another type).
  std::shared_ptr<const std::string> read(const git_oid& id, git_object_t type);
  // Sets the library's error for an object it cannot read as `type`; false when the library
  // reads it after all.
  bool library_error(const git_oid& id, git_object_t type);

 private:
  struct Entry {
    git_object_t type = GIT_OBJECT_INVALID;
    std::shared_ptr<const std::string> data;
  };
  bool read_packed(const ObjectStore::Location& at, Entry& out);
  bool read_loose(const git_oid& id, Entry& out);
  bool inflate_to(const unsigned char* in, size_t in_size, size_t out_size, std::string& out);
  std::shared_ptr<const std::string> read_through_library(const git_oid& id,
                                                          git_object_t type);

  // Objects that served as delta bases, by pack and offset, least recently used dropped first.
  struct BaseKey {
    size_t pack;
    uint64_t offset;
    bool operator==(const BaseKey& o) const { return pack == o.pack && offset == o.offset; }
  };
  struct BaseKeyHash {
    size_t operator()(const BaseKey& k) const { return k.offset * 31 + k.pack; }
  };
  using Order = std::list<BaseKey>;
  struct Cached {
    Entry entry;
    Order::iterator position;
  };
  const Entry* cached_base(const BaseKey& key);
  void remember_base(const BaseKey& key, const Entry& entry);

  std::shared_ptr<const ObjectStore> store_;
  git_repository* repo_;
  void* zstream_;  // z_stream, kept out of this header
  size_t cache_limit_;
  size_t cache_bytes_ = 0;
  Order order_;
  std::unordered_map<BaseKey, Cached, BaseKeyHash> bases_;
};

}  // namespace quarn::analyzer
