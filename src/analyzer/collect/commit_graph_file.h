#pragma once
// The commit-graph file that `git gc` writes (objects/info/commit-graph): every commit's parents,
// commit time and generation number, found without reading the commit. Where the library reads
// the file, its revision walk and merge-base search take a commit's time and parents from it,
// and the merge-base search orders its queue by the generation numbers it holds; the engine's
// own walk and search do the same to give the library's answers. The library refuses files it
// does not know in every part, among them those of today's git (which add a chunk of corrected
// commit dates): it then reads every commit itself, and so does the engine's search, while the
// engine's walk still finds the history's shape in the file, checked against every commit it
// reads. A file git would not use (another version, a bad checksum, chunks out of order) is
// not used at all.
#include <git2.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/mapped_file.h"
#include "common/result.h"

namespace quarn::analyzer {

// Why a commit-graph file is not used: each check that refuses one, in the order they run.
enum class GraphRefusal {
  too_short,           // fewer bytes than a header and a checksum
  bad_signature,       // it does not start with "CGPH"
  unknown_version,     // a file version other than 1
  unknown_hash,        // a hash other than SHA-1
  no_chunks,           // the header lists none
  table_past_end,      // the chunk table runs into the trailing checksum
  checksum_mismatch,   // the trailing checksum is not that of the rest
  chunk_out_of_place,  // a chunk starts before the one listed before it, or at the checksum
  unknown_chunk,       // a chunk the library does not know
  fanout_size,         // no fan-out chunk, or not 256 counts
  fanout_falls,        // a count of the fan-out is below the one before it
  lookup_size,         // no id chunk, or not one id per commit the fan-out counts
  ids_out_of_order,    // the ids are not in ascending order
  data_size,           // no commit-data chunk, or not one record per commit
  extra_edges_size,    // an extra-edges chunk whose size is no whole number of entries
};

// The check's words, for a message or a test's failure.
const char* graph_refusal_text(GraphRefusal refusal);

class CommitGraphFile {
 public:
  // The file in the object folder `objects`, or null when there is none the library would use;
  // `refused`, when given, receives why one that is there is not used.
  static std::shared_ptr<const CommitGraphFile> open(const std::string& objects,
                                                     GraphRefusal* refused = nullptr);
  // The file in `bytes` (`size` of them, which must outlive it), checked as open() checks it:
  // one pass over the header, the chunk table and each chunk, every check with its reason.
  static Result<std::shared_ptr<const CommitGraphFile>, GraphRefusal> parse(
      const unsigned char* bytes, std::size_t size);

  // One commit as the file records it.
  struct Entry {
    git_oid tree{};
    int64_t time = 0;         // 34 bits, as the file stores it
    uint32_t generation = 0;  // topological level, from 1
    uint32_t parent_count = 0;
    uint32_t parents[2] = {0, 0};  // the first two slots, as stored
    uint32_t extra_parents = 0;    // where further parents start in the extra edge list
  };

  // Whether the library reads the file: otherwise it reads every commit itself.
  bool library_reads() const { return library_reads_; }
  const std::string& path() const { return path_; }
  uint32_t size() const { return count_; }
  git_oid id_at(uint32_t position) const;

  // The library's lookup of `id`: the position of the entry it takes for the commit. False when
  // it finds none, and then reads the commit itself.
  bool find(const git_oid& id, uint32_t& position) const;
  // The entry at `position`; false where the library finds the file inconsistent there.
  bool entry(uint32_t position, Entry& out) const;
  // The position of parent `n` of `e`; false where the library fails to read it (which fails
  // the library's walk).
  bool parent(const Entry& e, uint32_t n, uint32_t& position) const;

 private:
  CommitGraphFile() = default;
  struct Chunk {
    uint64_t offset = 0;  // 0: absent
    uint64_t length = 0;
  };
  struct Chunks {
    Chunk fanout;
    Chunk lookup;
    Chunk commits;
    Chunk extra;
  };
  // The checks of open(), a function for each part of the file, on the file's bytes.
  Result<Chunks, GraphRefusal> read_chunk_table(const unsigned char* data, uint64_t size);
  Result<void, GraphRefusal> read_fanout(const unsigned char* data, const Chunk& chunk);
  Result<void, GraphRefusal> read_lookup(const unsigned char* data, const Chunk& chunk);
  Result<void, GraphRefusal> read_commit_data(const unsigned char* data, const Chunk& chunk);
  Result<void, GraphRefusal> read_extra_edges(const unsigned char* data, const Chunk& chunk);

  MappedFile file_;
  std::string path_;
  uint32_t count_ = 0;
  const unsigned char* fanout_ = nullptr;
  const unsigned char* ids_ = nullptr;
  const unsigned char* data_ = nullptr;
  const unsigned char* extra_edges_ = nullptr;
  uint64_t extra_edge_count_ = 0;
  bool library_reads_ = true;
};

}  // namespace quarn::analyzer
