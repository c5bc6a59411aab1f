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
constexpr uint32_t kNoParent = 0x70000000;
constexpr uint32_t kMoreParents = 0x80000000;
// The library compares this many hex digits of an id where it looks one up.
constexpr size_t kLookupBytes = 10;

uint32_t be32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

struct Chunk {
  uint64_t offset = 0;  // 0: absent
  uint64_t length = 0;
};

bool sha1_matches(const unsigned char* data, size_t size, const unsigned char* expected) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  return EVP_Digest(data, size, digest, &length, EVP_sha1(), nullptr) == 1 && length == kIdSize &&
         std::memcmp(digest, expected, kIdSize) == 0;
}

}  // namespace

std::shared_ptr<const CommitGraphFile> CommitGraphFile::open(const std::string& objects) {
  const std::string path = objects + "/info/commit-graph";
  // Never waits on what is not a regular file; the library only reads regular ones.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat st {};
  if (!fd.valid() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  const auto size = static_cast<uint64_t>(st.st_size);
  if (size < kHeaderSize + kIdSize) return nullptr;
  std::shared_ptr<CommitGraphFile> graph(new CommitGraphFile());
  graph->path_ = path;
  graph->file_ = MappedFile::map(fd.get(), static_cast<size_t>(size));
  if (!graph->file_.valid()) return nullptr;
  const unsigned char* data = graph->file_.data();

  // The library's checks, in its order; they are git's as well.
  const unsigned chunks = data[6];
  if (be32(data) != kSignature || data[4] != 1 || data[5] != 1 || chunks == 0) return nullptr;
  uint64_t last_offset = kHeaderSize + (1 + uint64_t{chunks}) * kChunkEntry;
  const uint64_t trailer = size - kIdSize;
  if (trailer < last_offset) return nullptr;
  if (!sha1_matches(data, static_cast<size_t>(trailer), data + trailer)) return nullptr;
  Chunk fanout;
  Chunk lookup;
  Chunk commits;
  Chunk extra;
  Chunk unused;
  Chunk* last = nullptr;
  const unsigned char* table = data + kHeaderSize;
  for (unsigned i = 0; i < chunks; ++i, table += kChunkEntry) {
    const uint64_t offset = (uint64_t{be32(table + 4)} << 32) | be32(table + 8);
    if (offset < last_offset || offset >= trailer) return nullptr;
    if (last) last->length = offset - last_offset;
    last_offset = offset;
    switch (be32(table)) {
      case kFanoutChunk:
        last = &fanout;
        break;
      case kLookupChunk:
        last = &lookup;
        break;
      case kDataChunk:
        last = &commits;
        break;
      case kExtraEdgesChunk:
        last = &extra;
        break;
      case kBloomIndexChunk:
      case kBloomDataChunk:
        last = &unused;
        break;
      case kGenerationDataChunk:
      case kGenerationOverflowChunk:
        graph->library_reads_ = false;
        last = &unused;
        break;
      default:
        return nullptr;
    }
    last->offset = offset;
  }
  last->length = trailer - last_offset;

  if (fanout.offset == 0 || fanout.length != 256 * 4) return nullptr;
  graph->fanout_ = data + fanout.offset;
  uint32_t count = 0;
  for (unsigned i = 0; i < 256; ++i) {
    const uint32_t n = be32(graph->fanout_ + 4 * i);
    if (n < count) return nullptr;
    count = n;
  }
  graph->count_ = count;
  if (lookup.offset == 0 || lookup.length == 0 || lookup.length != uint64_t{count} * kIdSize) {
    return nullptr;
  }
  graph->ids_ = data + lookup.offset;
  const unsigned char zero[kIdSize] = {};
  const unsigned char* previous = zero;
  for (uint32_t i = 0; i < count; ++i) {
    const unsigned char* id = graph->ids_ + size_t{i} * kIdSize;
    if (std::memcmp(previous, id, kIdSize) >= 0) return nullptr;
    previous = id;
  }
  if (commits.offset == 0 || commits.length == 0 ||
      commits.length != uint64_t{count} * kCommitDataSize) {
    return nullptr;
  }
  graph->data_ = data + commits.offset;
  if (extra.length != 0) {
    if (extra.length % 4 != 0) return nullptr;
    graph->extra_edges_ = data + extra.offset;
    graph->extra_edge_count_ = extra.length / 4;
  }
  return graph;
}

git_oid CommitGraphFile::id_at(uint32_t position) const {
  git_oid id;
  git_oid_fromraw(&id, ids_ + size_t{position} * kIdSize);
  return id;
}

bool CommitGraphFile::find(const git_oid& id, uint32_t& position) const {
  const unsigned char first = id.id[0];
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

bool CommitGraphFile::entry(uint32_t position, Entry& out) const {
  if (position >= count_) return false;
  const unsigned char* d = data_ + size_t{position} * kCommitDataSize;
  git_oid_fromraw(&out.tree, d);
  out.parents[0] = be32(d + kIdSize);
  out.parents[1] = be32(d + kIdSize + 4);
  const uint32_t generation = be32(d + kIdSize + 8);
  out.time = static_cast<int64_t>(be32(d + kIdSize + 12) | (uint64_t{generation & 3} << 32));
  out.generation = generation >> 2;
  out.parent_count = (out.parents[0] != kNoParent) + (out.parents[1] != kNoParent);
  out.extra_parents = 0;
  if (out.parents[1] & kMoreParents) {
    uint64_t at = out.parents[1] & ~kMoreParents;
    if (at >= extra_edge_count_) return false;
    out.extra_parents = static_cast<uint32_t>(at);
    while (at < extra_edge_count_ && !(be32(extra_edges_ + at * 4) & kMoreParents)) {
      ++at;
      ++out.parent_count;
    }
  }
  return true;
}

bool CommitGraphFile::parent(const Entry& e, uint32_t n, uint32_t& position) const {
  if (n >= e.parent_count) return false;
  if (n == 0 || (n == 1 && e.parent_count == 2)) {
    position = e.parents[n];
  } else {
    const uint64_t at = uint64_t{e.extra_parents} + n - 1;
    if (at >= extra_edge_count_) return false;
    position = be32(extra_edges_ + at * 4) & ~kMoreParents;
  }
  Entry parent;
  return entry(position, parent);
}

}  // namespace quarn::analyzer
