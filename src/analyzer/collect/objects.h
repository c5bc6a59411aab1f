#pragma once
// Object reading for the history walk. The library serialises every pack read on a lock shared
// by all repository handles, so the walk reads packs and loose objects itself: pack indexes are
// mapped once and shared read-only; pack data is read with positioned reads, so its pages stay
// in the system's file cache and out of this process; objects read (delta bases among them)
// are kept in one cache shared by all threads; every thread has its own inflater and buffers.
// An object this reader cannot find or decode is read through the library, whose answer (and
// error) then stands.
#include <git2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "analyzer/collect/commit_graph_file.h"
#include "analyzer/collect/inflate.h"
#include "analyzer/collect/object_cache.h"
#include "analyzer/collect/pack_entry.h"
#include "analyzer/collect/unreadable_objects.h"
#include "analyzer/git_ptr.h"
#include "common/mapped_file.h"
#include "common/unique_fd.h"

namespace quarn::analyzer {

// A file of the object folders that is not what it must be: its path, and why, as the end of a
// sentence ("its fan-out table is out of order").
struct DamagedFile {
  std::string path;
  std::string reason;
};

// The packs and loose-object folders of one repository (its alternates included), and its
// commit-graph file. A pack whose index or header is damaged is not used, and is named in
// damaged_files().
class ObjectStore {
 public:
  static std::shared_ptr<ObjectStore> open(git_repository* repo, size_t base_cache_bytes);
  ObjectStore(const ObjectStore&) = delete;
  ObjectStore& operator=(const ObjectStore&) = delete;

  struct Pack {
    std::string path;
    MappedFile index;
    UniqueFd fd;        // the pack file, read with positioned reads
    uint64_t size = 0;  // its trailing checksum included
    uint32_t count = 0;
    // Every entry's offset, ascending: an entry ends where the next begins, so its compressed
    // data is read exactly, in one go.
    std::vector<uint64_t> offsets;
    // Where the entry at `offset` ends (the trailing checksum for the last one).
    uint64_t entry_end(uint64_t offset) const;
  };
  struct Location {
    const Pack* pack = nullptr;
    size_t pack_number = 0;
    uint64_t offset = 0;
  };
  // The pack entry of an object, if a pack holds it.
  bool find(const unsigned char* oid, Location& out) const;
  const std::vector<std::string>& loose_folders() const { return loose_folders_; }
  const std::vector<DamagedFile>& damaged_files() const { return damaged_files_; }
  // How many objects the packs hold, for sizing work before reading any.
  uint64_t packed_objects() const {
    uint64_t n = 0;
    for (const Pack& pack : packs_) n += pack.count;
    return n;
  }
  // A pack file or pack index that is not a regular file (a FIFO, a device): the library would
  // wait on opening it, so it is never asked to search packs.
  const std::string& odd_pack_file() const { return odd_pack_file_; }
  DeltaBaseCache& bases() { return bases_; }
  // The repository's commit-graph file, when the library would use one.
  const std::shared_ptr<const CommitGraphFile>& commit_graph() const { return commit_graph_; }

 private:
  explicit ObjectStore(size_t base_cache_bytes) : bases_(base_cache_bytes) {}
  std::vector<Pack> packs_;
  std::shared_ptr<const CommitGraphFile> commit_graph_;
  std::vector<std::string> loose_folders_;
  std::vector<DamagedFile> damaged_files_;
  std::string odd_pack_file_;
  DeltaBaseCache bases_;
};

// At most `want` bytes of the pack's data from `offset` (fewer at its end, never its trailing
// checksum) into `buffer`, by positioned reads; null when they cannot be read.
const unsigned char* read_pack_bytes(const ObjectStore::Pack& pack, uint64_t offset, size_t want,
                                     std::vector<unsigned char>& buffer, size_t& got);

// The data of the pack entry whose header is `entry` and which ends at `end`, inflated into
// exactly entry.size bytes of `out`. `have` holds the first `have_size` compressed bytes when
// they were read along with the header; what else is needed is read into `buffer`. Corrupt
// when the entry is, or its size is more than its compressed bytes can hold; cut short when
// its bytes cannot be read.
Inflated inflate_pack_entry(const ObjectStore::Pack& pack, const PackEntryHeader& entry,
                            uint64_t end, EntryInflater& inflater,
                            std::vector<unsigned char>& buffer, ObjectBytes& out,
                            const unsigned char* have = nullptr, size_t have_size = 0);

// Reads objects for one thread.
class ObjectReader {
 public:
  ObjectReader(std::shared_ptr<ObjectStore> store, git_repository* repo);
  ObjectReader(const ObjectReader&) = delete;
  ObjectReader& operator=(const ObjectReader&) = delete;

  // The content of the object `id`, which must be of type `type`. Null with the library's
  // error set when it cannot be read (missing, corrupt, or of another type).
  ObjectData read(const git_oid& id, git_object_t type);
  // This reader's own answer, without the library: false when it has none. A loose object
  // that is there but cannot be read is damaged (damage() then says why), and the library is
  // never asked for it: its inflate waits for ever on a stream that is cut short.
  bool read_own(const git_oid& id, git_object_t& type, ObjectData& data);
  // Why the last read_own failed on a loose file that is there; kind none otherwise.
  const ObjectTrouble& damage() const { return damage_; }
  // The start of the object `id` of type `type`, for a look at its first bytes without the
  // cost of the whole: at least its first min(`want`, size) bytes, and the whole where that
  // costs no more (a small object, or one rebuilt from a delta); `size` is its whole size. A
  // large object is inflated only as far as needed, from stored bytes read in bounded pieces.
  // With `want` SIZE_MAX the whole, read in the same bounded pieces. Nothing with the library's
  // error set when it cannot be read, and `trouble` saying why: no object folder holds it, or
  // the file that does is damaged (an object of another type than `type` among them).
  ObjectData read_start(const git_oid& id, git_object_t type, size_t want, uint64_t& size,
                        ObjectTrouble& trouble);
  bool has_own(const git_oid& id);
  // Whether the library must not look for `id` itself: its loose file, or a pack file, is not a
  // regular file, and opening that would wait for a writer. Sets the library's error when so.
  bool refuse_library(const git_oid& id);
  // Sets the library's error for an object it cannot read as `type`; false when the library
  // reads it after all.
  bool library_error(const git_oid& id, git_object_t type);

  // Objects made in memory (trees for a merge of a few paths): read like stored ones, also by
  // the library through this reader, until forgotten. Nothing is written anywhere.
  void add_made(const git_oid& id, git_object_t type, ObjectData data);
  // Drops the made objects and whatever the library wrote through this reader's handle (the
  // blobs of its content merges); call after each merge.
  void forget_made();
  // The in-memory backend that takes the library's writes on this reader's handle.
  void keep_writes_in(git_odb_backend* memory) { written_ = memory; }
  // The repository's own backends, which the library asks after this reader.
  void consult_after(std::vector<git_odb_backend*> others) { others_ = std::move(others); }
  const std::vector<git_odb_backend*>& others() const { return others_; }
  // Where the library's reads through this reader note the objects no folder holds, and those
  // held damaged.
  void note_unreadable_in(UnreadableObjects* unreadable) { unreadable_ = unreadable; }
  // What the library hears of an object this reader could not read: GIT_ENOTFOUND when it may
  // look elsewhere, or an error (set) when it must not: a file it would wait on, or a damaged
  // one. A packed object this reader cannot decode is read here from the repository's own
  // backends, into `out` (allocated as theirs) with 0. What no folder holds, and what is
  // damaged, is noted and becomes last_trouble().
  int not_read(const git_oid& id, void** out, size_t* len, git_object_t* type);
  const ObjectTrouble& last_trouble() const { return last_trouble_; }

 private:
  bool read_packed(const ObjectStore::Location& at, git_object_t& type, ObjectData& data);
  bool read_loose(const git_oid& id, git_object_t& type, ObjectData& data);
  ObjectData read_through_library(const git_oid& id, git_object_t type);
  // read_start's own answers; false when this reader has none.
  bool start_packed(const ObjectStore::Location& at, git_object_t type, size_t want, uint64_t& size,
                    ObjectData& data);
  bool start_loose(const git_oid& id, git_object_t type, size_t want, uint64_t& size,
                   ObjectData& data);
  // The file that holds `id`, for naming it when it is damaged.
  std::string file_of(const git_oid& id) const;
  // A large object stored as a delta (`top`, ending at `top_end`), rebuilt only as far as asked.
  bool start_delta(const ObjectStore::Location& at, const PackEntryHeader& top, uint64_t top_end,
                   git_object_t type, size_t want, uint64_t& size, ObjectData& data);

  struct Link {
    uint64_t offset;  // where the delta's entry starts
    PackEntryHeader header;
    uint64_t end;     // where it ends
    size_t first_at;  // compressed bytes read along with the header, in `firsts_`
    size_t first_size;
  };

  std::shared_ptr<ObjectStore> store_;
  git_repository* repo_;
  EntryInflater entries_;
  StreamInflater loose_;
  std::vector<Link> chain_;
  std::string firsts_;
  ObjectBytes delta_;
  // Pack bytes from `offset` on, at least min(`want`, what the pack has left); `got` says how
  // many. The last read is kept: entries read one after another lie one after another in a
  // pack (commits above all, in about the order the walk reads them), so a read that follows
  // the last one closely fetches a whole window and serves the next entries from memory.
  const unsigned char* pack_bytes(size_t pack_number, const ObjectStore::Pack& pack,
                                  uint64_t offset, size_t want, size_t& got);

  std::vector<unsigned char> window_;
  size_t window_pack_ = SIZE_MAX;
  uint64_t window_at_ = 0;
  size_t window_size_ = 0;
  std::vector<unsigned char> more_;
  std::unordered_map<git_oid, std::pair<git_object_t, ObjectData>, OidHash, OidEqual> made_;
  git_odb_backend* written_ = nullptr;  // owned by the handle's object database
  std::vector<git_odb_backend*> others_;
  UnreadableObjects* unreadable_ = nullptr;
  ObjectTrouble damage_;        // of the last read_own
  ObjectTrouble last_trouble_;  // of the last not_read
  // Whether `id` is held by nothing this handle reads: this reader, the other backends, or the
  // library's writes.
  bool held_nowhere(const git_oid& id);
  std::unique_ptr<PieceInflater> pieces_;  // made on first use
};

// Makes every object the library writes through `repo` (the merged blobs of git_merge_trees
// among them) stay in memory: an in-memory backend takes the writes before the repository's
// own folders could. `memory` receives it, owned by the handle's object database; empty it with
// git_mempack_reset. A negative value with the library's error set on failure.
int keep_writes_in_memory(git_repository* repo, git_odb_backend** memory);

// A handle on the repository at `path` (as git_repository_path gives it) whose objects are
// read first by an ObjectReader of its own; the library's object folders stand behind it for
// whatever that reader cannot read. Nothing is ever written through it: objects the library
// makes stay in memory until the reader's forget_made. `reader` receives that reader, owned by
// the handle. Null with the library's error set when the repository cannot be opened. Objects
// that reads through the handle need and no folder holds, or that are damaged, are noted in
// `unreadable` when given.
RepositoryPtr open_with_reader(const std::string& path, std::shared_ptr<ObjectStore> store,
                               ObjectReader** reader, UnreadableObjects* unreadable = nullptr);

}  // namespace quarn::analyzer
