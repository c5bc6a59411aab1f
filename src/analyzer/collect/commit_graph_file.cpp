/*
 * Opens a repository's commit-graph file and answers lookups from it: the position of an id, and
 * the tree, time, generation and parents of the commit at a position. `open` maps the file and
 * hands the bytes to `parse`, which checks the header, chunk table and checksum, then the chunks
 * one by one, keeping pointers into the bytes instead of copies. The fan-out must be read before
 * the ids and commit records, because its last count is what their sizes are checked against.
 * Parent positions are not checked during parsing, so `entry` and `parent` check them on each read
 * and return false for a bad one.
 */
#include "analyzer/collect/commit_graph_file.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <cstring>

#include "common/unique_fd.h"

namespace quarn::analyzer {
namespace {

constexpr size_t kIdSize = 20;
constexpr size_t kHeaderSize = 8;
constexpr size_t kChunkEntry = 12;
// A record is 36 bytes: the 20-byte tree id, two 4-byte parent slots, and 8 bytes that share
// generation and time.
constexpr size_t kCommitDataSize = kIdSize + 16;
constexpr uint32_t kSignature = 0x43475048;  // "CGPH"
constexpr uint32_t kFanoutChunk = 0x4f494446;
constexpr uint32_t kLookupChunk = 0x4f49444c;
constexpr uint32_t kDataChunk = 0x43444154;
constexpr uint32_t kExtraEdgesChunk = 0x45444745;
constexpr uint32_t kBloomIndexChunk = 0x42494458;
constexpr uint32_t kBloomDataChunk = 0x42444154;
// Corrected commit dates, which the library does not know.
constexpr uint32_t kGenerationDataChunk = 0x47444132;
constexpr uint32_t kGenerationOverflowChunk = 0x47444f32;
// Fills a parent slot that has no parent. Its top bit is clear, so it is never mistaken for
// `kMoreParents`.
constexpr uint32_t kNoParent = 0x70000000;
// This bit has two uses: in a second parent slot it says the other bits index the extra-edges
// chunk, and in that chunk it marks the last parent of a commit.
constexpr uint32_t kMoreParents = 0x80000000;
// The library compares this many hex digits of an id where it looks one up.
constexpr size_t kLookupBytes = 10;

// Reads byte by byte, so `p` needs no alignment. The widening to uint32_t comes before the shift,
// as a byte of 0x80 or more shifted by 24 would not fit an int.
uint32_t be32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// A digest that cannot be computed counts as a mismatch.
bool sha1_matches(const unsigned char* data, size_t size, const unsigned char* expected) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  return EVP_Digest(data, size, digest, &length, EVP_sha1(), nullptr) == 1 && length == kIdSize &&
         std::memcmp(digest, expected, kIdSize) == 0;
}

}  // namespace

const char* graph_refusal_text(GraphRefusal refusal) {
  switch (refusal) {
    case GraphRefusal::too_short:
      return "it is shorter than a header and a checksum";
    case GraphRefusal::bad_signature:
      return "it does not start with the signature of a commit-graph file";
    case GraphRefusal::unknown_version:
      return "its version is unknown";
    case GraphRefusal::unknown_hash:
      return "its hash is not SHA-1";
    case GraphRefusal::no_chunks:
      return "it lists no chunks";
    case GraphRefusal::table_past_end:
      return "its chunk table runs into its checksum";
    case GraphRefusal::checksum_mismatch:
      return "its checksum does not match";
    case GraphRefusal::chunk_out_of_place:
      return "a chunk starts before the one listed before it, or at the checksum";
    case GraphRefusal::unknown_chunk:
      return "it holds a chunk of an unknown kind";
    case GraphRefusal::fanout_size:
      return "its fan-out chunk is missing or not 256 counts";
    case GraphRefusal::fanout_falls:
      return "its fan-out falls";
    case GraphRefusal::lookup_size:
      return "its id chunk is missing or not one id per commit";
    case GraphRefusal::ids_out_of_order:
      return "its ids are out of order";
    case GraphRefusal::data_size:
      return "its commit-data chunk is missing or not one record per commit";
    case GraphRefusal::extra_edges_size:
      return "its extra-edges chunk is no whole number of entries";
  }
  // Reached only by a value that is none of the enumerators; the switch has no default.
  return "it cannot be read";
}

// Returns null when there is no usable file. `refused` is written only when the content is at
// fault, so a missing, irregular or unmappable file leaves it as the caller set it.
std::shared_ptr<const CommitGraphFile> CommitGraphFile::open(const std::string& objects,
                                                             GraphRefusal* refused) {
  const std::string path = objects + "/info/commit-graph";
  // Never waits on what is not a regular file; the library only reads regular ones.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat st {};
  if (!fd.valid() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  const auto size = static_cast<uint64_t>(st.st_size);
  MappedFile file = MappedFile::map(fd.get(), static_cast<size_t>(size));
  // An empty file maps to nothing; a file that cannot be mapped is no file to use.
  if (!file.valid()) {
    if (refused && size == 0) *refused = GraphRefusal::too_short;
    return nullptr;
  }
  auto parsed = parse(file.data(), file.size());
  if (!parsed) {
    if (refused) *refused = parsed.error();
    return nullptr;
  }
  // `parse` created the object non-const, so casting the const away to fill in the last two
  // members is allowed.
  auto graph = std::const_pointer_cast<CommitGraphFile>(std::move(parsed).value());
  // The graph's pointers lead into this mapping, so the graph has to own it for as long as it
  // lives. This relies on the move leaving the mapped address unchanged.
  graph->file_ = std::move(file);
  graph->path_ = path;
  return graph;
}

// The result points into `data`, which must outlive it.
Result<std::shared_ptr<const CommitGraphFile>, GraphRefusal> CommitGraphFile::parse(
    const unsigned char* data, size_t size) {
  // The library's checks, in its order; they are git's as well.
  if (size < kHeaderSize + kIdSize) return err(GraphRefusal::too_short);
  if (be32(data) != kSignature) return err(GraphRefusal::bad_signature);
  if (data[4] != 1) return err(GraphRefusal::unknown_version);
  if (data[5] != 1) return err(GraphRefusal::unknown_hash);
  std::shared_ptr<CommitGraphFile> graph(new CommitGraphFile());
  auto chunks = graph->read_chunk_table(data, size);
  if (!chunks) return err(chunks.error());
  if (auto read = graph->read_fanout(data, chunks->fanout); !read) return err(read.error());
  if (auto read = graph->read_lookup(data, chunks->lookup); !read) return err(read.error());
  if (auto read = graph->read_commit_data(data, chunks->commits); !read) return err(read.error());
  if (auto read = graph->read_extra_edges(data, chunks->extra); !read) return err(read.error());
  return std::shared_ptr<const CommitGraphFile>(std::move(graph));
}

// The header's chunk count, the table of chunks it announces and the trailing checksum; each
// chunk runs to where the next one starts, the last one to the checksum.
Result<CommitGraphFile::Chunks, GraphRefusal> CommitGraphFile::read_chunk_table(
    const unsigned char* data, uint64_t size) {
  const unsigned count = data[6];
  if (count == 0) return err(GraphRefusal::no_chunks);
  // The table has one entry more than the count, a closing one, so 3 chunks put the earliest chunk
  // at 8 + 4 * 12 = 56.
  uint64_t last_offset = kHeaderSize + (1 + uint64_t{count}) * kChunkEntry;
  // Cannot wrap: `parse` has already refused anything shorter than a header and a checksum.
  const uint64_t trailer = size - kIdSize;
  if (trailer < last_offset) return err(GraphRefusal::table_past_end);
  if (!sha1_matches(data, static_cast<size_t>(trailer), data + trailer)) {
    return err(GraphRefusal::checksum_mismatch);
  }
  Chunks chunks;
  Chunk unused;
  Chunk* last = nullptr;
  const unsigned char* table = data + kHeaderSize;
  for (unsigned i = 0; i < count; ++i, table += kChunkEntry) {
    const uint64_t offset = (uint64_t{be32(table + 4)} << 32) | be32(table + 8);
    if (offset < last_offset || offset >= trailer) return err(GraphRefusal::chunk_out_of_place);
    // A chunk's length is known only once the next entry gives its start. Equal offsets pass the
    // check above and make an empty chunk.
    if (last) last->length = offset - last_offset;
    last_offset = offset;
    switch (be32(table)) {
      case kFanoutChunk:
        last = &chunks.fanout;
        break;
      case kLookupChunk:
        last = &chunks.lookup;
        break;
      case kDataChunk:
        last = &chunks.commits;
        break;
      case kExtraEdgesChunk:
        last = &chunks.extra;
        break;
      case kBloomIndexChunk:
      case kBloomDataChunk:
        last = &unused;
        break;
      case kGenerationDataChunk:
      case kGenerationOverflowChunk:
        // The file is still accepted here; the flag only records that the library will not read
        // it.
        library_reads_ = false;
        last = &unused;
        break;
      default:
        return err(GraphRefusal::unknown_chunk);
    }
    last->offset = offset;
  }
  // `last` is set by now, as a count of 0 was refused and each entry either sets it or returns.
  last->length = trailer - last_offset;
  return chunks;
}

// 256 counts, none below the one before it: the last is the number of commits.
Result<void, GraphRefusal> CommitGraphFile::read_fanout(const unsigned char* data,
                                                        const Chunk& chunk) {
  // Offset 0 means the table did not list the chunk, since a listed one starts at 32 or later.
  if (chunk.offset == 0 || chunk.length != 256 * 4) return err(GraphRefusal::fanout_size);
  fanout_ = data + chunk.offset;
  uint32_t count = 0;
  for (unsigned i = 0; i < 256; ++i) {
    // Entry i counts the ids whose first byte is at most i. Ids starting with 00, 01 and 01 give
    // 1, 3, and then 3 up to the end.
    const uint32_t n = be32(fanout_ + 4 * i);
    if (n < count) return err(GraphRefusal::fanout_falls);
    count = n;
  }
  count_ = count;
  return {};
}

// One id per commit, in ascending order.
Result<void, GraphRefusal> CommitGraphFile::read_lookup(const unsigned char* data,
                                                        const Chunk& chunk) {
  // The explicit test for 0 refuses a graph without commits, whose empty chunk would otherwise
  // match a count of 0. The product is taken in 64 bits so that a large count cannot wrap.
  if (chunk.offset == 0 || chunk.length == 0 || chunk.length != uint64_t{count_} * kIdSize) {
    return err(GraphRefusal::lookup_size);
  }
  ids_ = data + chunk.offset;
  const unsigned char zero[kIdSize] = {};
  const unsigned char* previous = zero;
  for (uint32_t i = 0; i < count_; ++i) {
    const unsigned char* id = ids_ + size_t{i} * kIdSize;
    // Strictly ascending, so duplicates are refused as well; `find` needs this order for its
    // binary search.
    if (std::memcmp(previous, id, kIdSize) >= 0) return err(GraphRefusal::ids_out_of_order);
    previous = id;
  }
  return {};
}

// One record per commit: its tree, two parent slots, its generation and time.
Result<void, GraphRefusal> CommitGraphFile::read_commit_data(const unsigned char* data,
                                                             const Chunk& chunk) {
  if (chunk.offset == 0 || chunk.length == 0 ||
      chunk.length != uint64_t{count_} * kCommitDataSize) {
    return err(GraphRefusal::data_size);
  }
  data_ = data + chunk.offset;
  return {};
}

// The parents beyond the second of octopus merges; absent in most files.
Result<void, GraphRefusal> CommitGraphFile::read_extra_edges(const unsigned char* data,
                                                             const Chunk& chunk) {
  // Without this chunk the entry count stays 0, and `entry` then refuses a commit that refers to
  // extra edges.
  if (chunk.length == 0) return {};
  if (chunk.length % 4 != 0) return err(GraphRefusal::extra_edges_size);
  extra_edges_ = data + chunk.offset;
  extra_edge_count_ = chunk.length / 4;
  return {};
}

// Does no range check: `position` must be below the number of commits.
git_oid CommitGraphFile::id_at(uint32_t position) const {
  git_oid id;
  git_oid_fromraw(&id, ids_ + size_t{position} * kIdSize);
  return id;
}

// Leaves `position` untouched unless it returns true, which also requires that the commit's record
// can be read.
bool CommitGraphFile::find(const git_oid& id, uint32_t& position) const {
  const unsigned char first = id.id[0];
  // The ids sharing a first byte lie between the previous byte's count and its own. With counts 1
  // and 3 for bytes 00 and 01, an id starting with 01 is sought at positions 1 and 2.
  const uint32_t lo = first == 0 ? 0 : be32(fanout_ + 4 * (first - 1));
  const uint32_t hi = be32(fanout_ + 4 * first);
  uint32_t a = lo;
  uint32_t b = hi;
  while (a < b) {  // the first entry not below the id
    const uint32_t mid = a + (b - a) / 2;
    if (std::memcmp(ids_ + size_t{mid} * kIdSize, id.id, kIdSize) < 0) {
      a = mid + 1;
    } else {
      b = mid;
    }
  }
  // The library takes an entry whose first ten bytes agree as the commit, and gives up where
  // the next entry agrees as well.
  if (a >= count_ || std::memcmp(ids_ + size_t{a} * kIdSize, id.id, kLookupBytes) != 0) {
    return false;
  }
  if (a + 1 < count_ && std::memcmp(ids_ + size_t{a + 1} * kIdSize, id.id, kLookupBytes) == 0) {
    return false;
  }
  Entry e;
  if (!entry(a, e)) return false;
  position = a;
  return true;
}

// On false, `out` may be partly filled and must not be used.
bool CommitGraphFile::entry(uint32_t position, Entry& out) const {
  if (position >= count_) return false;
  const unsigned char* d = data_ + size_t{position} * kCommitDataSize;
  git_oid_fromraw(&out.tree, d);
  out.parents[0] = be32(d + kIdSize);
  out.parents[1] = be32(d + kIdSize + 4);
  const uint32_t generation = be32(d + kIdSize + 8);
  // The time has 34 bits, its top two being the low bits of the generation word. A word of 21
  // gives generation 5 and adds 1 << 32 to the time.
  out.time = static_cast<int64_t>(be32(d + kIdSize + 12) | (uint64_t{generation & 3} << 32));
  out.generation = generation >> 2;
  // A second slot that refers to extra edges counts as one parent here, standing for the first
  // entry of its list.
  out.parent_count = (out.parents[0] != kNoParent) + (out.parents[1] != kNoParent);
  out.extra_parents = 0;
  if (out.parents[1] & kMoreParents) {
    uint64_t at = out.parents[1] & ~kMoreParents;
    if (at >= extra_edge_count_) return false;
    out.extra_parents = static_cast<uint32_t>(at);
    // Each entry before the marked last one adds a parent: with entries 6 and 7 unmarked and 8
    // marked, the count goes from 2 to 4.
    while (at < extra_edge_count_ && !(be32(extra_edges_ + at * 4) & kMoreParents)) {
      ++at;
      ++out.parent_count;
    }
  }
  return true;
}

// `n` counts from 0. `position` may already be overwritten when the result is false.
bool CommitGraphFile::parent(const Entry& e, uint32_t n, uint32_t& position) const {
  if (n >= e.parent_count) return false;
  if (n == 0 || (n == 1 && e.parent_count == 2)) {
    position = e.parents[n];
  } else {
    // With more than two parents the second slot is an index, so parent 1 comes from the list too:
    // for a list starting at 6, parents 1, 2 and 3 are entries 6, 7 and 8.
    const uint64_t at = uint64_t{e.extra_parents} + n - 1;
    // A list that reaches the end of the chunk with no marked entry is counted one parent too
    // long, and that parent is refused here.
    if (at >= extra_edge_count_) return false;
    position = be32(extra_edges_ + at * 4) & ~kMoreParents;
  }
  // Read only to confirm that the parent lies in this file and has a readable record.
  Entry parent;
  return entry(position, parent);
}

}  // namespace quarn::analyzer
