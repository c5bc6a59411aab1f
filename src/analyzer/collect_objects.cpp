/*
 * Decodes git objects directly from mapped packs and loose files, falling back to the library for
 * whatever it cannot handle. ObjectStore::open gathers the object folders and maps the usable
 * packs; the store is constant from then on, which lets readers share it. ObjectReader::read asks
 * the store for a pack location and resolves the delta chain found there, or tries loose files
 * when no pack has the id. A reader's zlib stream and base cache are changed by its reads without
 * locking, so a reader must stay on one thread.
 */
#include "analyzer/collect_objects.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "analyzer/git_ptr.h"

namespace quarn::analyzer {

// Owns one read-only mapping. Objects come only from open(), which returns null unless the mapping
// succeeded, so the destructor has a real mapping to release.
class MappedFile {
 public:
  static std::unique_ptr<MappedFile> open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    // Empty files are turned away here because mmap rejects a length of zero.
    if (fstat(fd, &st) < 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
      ::close(fd);
      return nullptr;
    }
    // The mapping stays valid after its descriptor is closed, so the descriptor is not kept.
    void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) return nullptr;
    auto f = std::unique_ptr<MappedFile>(new MappedFile);
    f->data_ = static_cast<const unsigned char*>(p);
    f->size_ = static_cast<size_t>(st.st_size);
    return f;
  }
  ~MappedFile() { munmap(const_cast<unsigned char*>(data_), size_); }
  const unsigned char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  MappedFile() = default;
  const unsigned char* data_ = nullptr;
  size_t size_ = 0;
};

namespace {

constexpr size_t kOidSize = 20;

// Reads a big-endian number byte by byte, so p needs no alignment: 00 00 01 02 gives 258.
uint32_t be32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Returns matching names without the folder, or nothing if the folder cannot be opened. Sorting
// gives packs a fixed order, as readdir promises none.
std::vector<std::string> list_suffix(const std::string& dir, std::string_view suffix) {
  std::vector<std::string> out;
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix) {
      out.emplace_back(name);
    }
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

// The object folder and those its alternates name, each once.
void collect_object_folders(const std::string& folder, int depth, std::vector<std::string>& out) {
  // Both tests stop alternates that name each other. Folders are compared as plain strings, so the
  // depth limit also ends a loop whose relative paths keep growing.
  if (depth > 5 || std::find(out.begin(), out.end(), folder) != out.end()) return;
  out.push_back(folder);
  std::ifstream in(folder + "/info/alternates");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    collect_object_folders(line[0] == '/' ? line : folder + "/" + line, depth + 1, out);
  }
}

// A delta's header numbers: little-endian groups of seven bits.
bool delta_size(const unsigned char*& p, const unsigned char* end, uint64_t& out) {
  out = 0;
  // Bytes 90 02 give 0x10 + (2 << 7) = 272. p is left after the number; input that ends before a
  // byte without the high bit fails.
  for (int shift = 0; p < end && shift < 64; shift += 7) {
    const unsigned char c = *p++;
    out |= uint64_t{c & 0x7fu} << shift;
    if (!(c & 0x80)) return true;
  }
  return false;
}

// Rebuilds an object by running the delta's copy and insert instructions over base. On failure out
// may be partly filled and must not be used.
bool apply_delta(const std::string& base, const std::string& delta, std::string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(delta.data());
  const auto* end = p + delta.size();
  uint64_t src = 0;
  uint64_t dst = 0;
  if (!delta_size(p, end, src) || !delta_size(p, end, dst) || src != base.size()) return false;
  out.resize(dst);
  size_t at = 0;
  while (p < end) {
    const unsigned char op = *p++;
    // Copy from base: the low four bits of op tell which offset bytes follow, the next three which
    // length bytes, and absent bytes are zero. So 91 0a 05 copies 5 bytes from offset 10.
    if (op & 0x80) {
      uint64_t off = 0;
      uint64_t len = 0;
      for (int i = 0; i < 4; ++i) {
        if (op & (1u << i)) {
          if (p >= end) return false;
          off |= uint64_t{*p++} << (8 * i);
        }
      }
      for (int i = 0; i < 3; ++i) {
        if (op & (0x10u << i)) {
          if (p >= end) return false;
          len |= uint64_t{*p++} << (8 * i);
        }
      }
      // The format uses a length of zero to mean 65536.
      if (len == 0) len = 0x10000;
      // off is below 2^32 and len below 2^24, so their 64-bit sum cannot wrap.
      if (off + len > base.size() || at + len > dst) return false;
      std::memcpy(out.data() + at, base.data() + off, len);
      at += len;
    } else if (op) {
      // An op from 1 to 127 is itself the number of literal bytes that follow.
      if (p + op > end || at + op > dst) return false;
      std::memcpy(out.data() + at, p, op);
      p += op;
      at += op;
    } else {
      return false;
    }
  }
  return at == dst;
}

git_object_t loose_type(std::string_view word) {
  if (word == "commit") return GIT_OBJECT_COMMIT;
  if (word == "tree") return GIT_OBJECT_TREE;
  if (word == "blob") return GIT_OBJECT_BLOB;
  if (word == "tag") return GIT_OBJECT_TAG;
  return GIT_OBJECT_INVALID;
}

}  // namespace

// Defined here, where MappedFile is a complete type, because the packs delete theirs through
// unique_ptr.
ObjectStore::~ObjectStore() = default;

std::shared_ptr<const ObjectStore> ObjectStore::open(git_repository* repo) {
  auto store = std::make_shared<ObjectStore>();
  // In a linked worktree the objects live in the common directory, not in the worktree's own git
  // directory.
  std::string common = git_repository_commondir(repo);
  while (!common.empty() && common.back() == '/') common.pop_back();
  std::vector<std::string> folders;
  collect_object_folders(common + "/objects", 0, folders);
  for (const std::string& folder : folders) {
    store->loose_folders_.push_back(folder);
    const std::string pack_dir = folder + "/pack";
    for (const std::string& idx_name : list_suffix(pack_dir, ".idx")) {
      Pack pack;
      pack.path = pack_dir + "/" + idx_name.substr(0, idx_name.size() - 4);
      pack.index = MappedFile::open(pack.path + ".idx");
      pack.data = MappedFile::open(pack.path + ".pack");
      if (!pack.index || !pack.data) continue;
      const unsigned char* idx = pack.index->data();
      const size_t size = pack.index->size();
      // Version 2 only; objects of other packs are left to the library.
      if (size < 8 + 256 * 4 + 2 * kOidSize || be32(idx) != 0xff744f63 || be32(idx + 4) != 2) {
        continue;
      }
      // The last fanout entry counts all ids, so it is the number of objects in the pack.
      pack.count = be32(idx + 8 + 255 * 4);
      // Per object there are 20 bytes of id, 4 of checksum and 4 of offset: 10 objects need 8 +
      // 1024 + 280 + 40 = 1352 bytes. The optional table of 8-byte offsets is not included, so
      // find() checks that one itself.
      const size_t needed = 8 + 256 * 4 + size_t{pack.count} * (kOidSize + 8) + 2 * kOidSize;
      if (size < needed || pack.data->size() < 12 + kOidSize ||
          std::memcmp(pack.data->data(), "PACK", 4) != 0) {
        continue;
      }
      store->packs_.push_back(std::move(pack));
    }
  }
  return store;
}

// Searches the packs in order, and the first one holding the id wins. The location points into
// packs_ and is valid as long as the store lives.
bool ObjectStore::find(const unsigned char* oid, Location& out) const {
  for (size_t n = 0; n < packs_.size(); ++n) {
    const Pack& pack = packs_[n];
    const unsigned char* idx = pack.index->data();
    const unsigned char* fanout = idx + 8;
    // Fanout entry b counts the ids whose first byte is at most b. For an id starting with 3a,
    // entries 39 and 3a of 120 and 135 limit the search to positions 120 to 134.
    uint32_t lo = oid[0] == 0 ? 0 : be32(fanout + 4 * (oid[0] - 1));
    uint32_t hi = be32(fanout + 4 * oid[0]);
    const unsigned char* names = idx + 8 + 256 * 4;
    while (lo < hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      const int cmp = std::memcmp(names + size_t{mid} * kOidSize, oid, kOidSize);
      if (cmp == 0) {
        const unsigned char* offsets = names + size_t{pack.count} * (kOidSize + 4);
        uint64_t off = be32(offsets + size_t{mid} * 4);
        // With the high bit set, the other 31 bits index the table of 8-byte offsets that follows:
        // 0x80000003 means its entry 3, 24 bytes in.
        if (off & 0x80000000u) {
          const size_t large = off & 0x7fffffffu;
          const unsigned char* p = offsets + size_t{pack.count} * 4 + large * 8;
          if (p + 8 > idx + pack.index->size()) return false;
          off = (uint64_t{be32(p)} << 32) | be32(p + 4);
        }
        out.pack = &pack;
        out.pack_number = n;
        out.offset = off;
        return true;
      }
      if (cmp < 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
  }
  return false;
}

ObjectReader::ObjectReader(std::shared_ptr<const ObjectStore> store, git_repository* repo,
                           size_t base_cache_bytes)
    : store_(std::move(store)), repo_(repo), cache_limit_(base_cache_bytes) {
  // One inflater is kept and reset for each object. If it cannot be set up, zstream_ is null,
  // decoding fails and reads end up at the library.
  auto* z = new z_stream{};
  if (inflateInit(z) != Z_OK) {
    delete z;
    z = nullptr;
  }
  zstream_ = z;
}

ObjectReader::~ObjectReader() {
  if (auto* z = static_cast<z_stream*>(zstream_)) {
    inflateEnd(z);
    delete z;
  }
}

// Succeeds only if the stream ends after exactly out_size bytes. in_size is just an upper bound,
// since callers pass the rest of the pack and zlib stops at the stream's end.
bool ObjectReader::inflate_to(const unsigned char* in, size_t in_size, size_t out_size,
                              std::string& out) {
  auto* z = static_cast<z_stream*>(zstream_);
  if (!z || inflateReset(z) != Z_OK) return false;
  out.resize(out_size);
  // zlib needs a valid output pointer even for an empty object, so this byte stands in; total_out
  // must still be 0.
  unsigned char spare = 0;
  z->next_in = const_cast<unsigned char*>(in);
  z->avail_in = static_cast<uInt>(std::min<size_t>(in_size, 0xffffffffu));
  z->next_out = out_size ? reinterpret_cast<unsigned char*>(out.data()) : &spare;
  z->avail_out = out_size ? static_cast<uInt>(out_size) : 1;
  const int rc = inflate(z, Z_FINISH);
  return rc == Z_STREAM_END && z->total_out == out_size;
}

// Moves a hit to the front. splice() keeps iterators valid, so the stored position stays right.
// The pointer holds until the entry is evicted, so callers copy the entry.
const ObjectReader::Entry* ObjectReader::cached_base(const BaseKey& key) {
  auto it = bases_.find(key);
  if (it == bases_.end()) return nullptr;
  order_.splice(order_.begin(), order_, it->second.position);
  return &it->second.entry;
}

void ObjectReader::remember_base(const BaseKey& key, const Entry& entry) {
  const size_t size = entry.data->size();
  // Objects over a quarter of the limit are not kept, so one of them cannot push out most of the
  // others: an 8 MiB limit keeps objects up to 2 MiB.
  if (size > cache_limit_ / 4 || bases_.count(key)) return;
  // order_ and bases_ hold the same keys, and cache_bytes_ is the sum of their data sizes, so all
  // three change together. Evicted data lives on while a reader still shares it.
  while (cache_bytes_ + size > cache_limit_ && !order_.empty()) {
    auto it = bases_.find(order_.back());
    cache_bytes_ -= it->second.entry.data->size();
    bases_.erase(it);
    order_.pop_back();
  }
  order_.push_front(key);
  bases_.emplace(key, Cached{entry, order_.begin()});
  cache_bytes_ += size;
}

// First follows the chain down to a whole object or a cached base, noting each delta passed, then
// applies those deltas in reverse. Offsets all refer to this one pack.
bool ObjectReader::read_packed(const ObjectStore::Location& at, Entry& out) {
  const unsigned char* pack = at.pack->data->data();
  const size_t pack_size = at.pack->data->size() - kOidSize;  // the trailing checksum
  struct Link {
    uint64_t offset;       // where the delta's entry starts
    uint64_t data_offset;  // where its compressed data starts
    uint64_t size;         // inflated size of the delta
  };
  std::vector<Link> chain;
  uint64_t off = at.offset;
  Entry base;
  for (;;) {
    // Deltas that name their base by id could form a loop in a damaged pack; this limit ends it.
    if (chain.size() > 10000) return false;
    if (!chain.empty()) {
      if (const Entry* hit = cached_base({at.pack_number, off})) {
        base = *hit;
        break;
      }
    }
    if (off >= pack_size) return false;
    uint64_t p = off;
    unsigned char c = pack[p++];
    // Bits 4 to 6 hold the type and the low four bits start the size, with seven more bits per
    // following byte: b5 0a is type 3 with size 5 + (10 << 4) = 165.
    const int type = (c >> 4) & 7;
    uint64_t size = c & 15;
    for (int shift = 4; c & 0x80; shift += 7) {
      if (p >= pack_size || shift > 60) return false;
      c = pack[p++];
      size |= uint64_t{c & 0x7fu} << shift;
    }
    if (type >= GIT_OBJECT_COMMIT && type <= GIT_OBJECT_TAG) {
      auto data = std::make_shared<std::string>();
      if (!inflate_to(pack + p, pack_size - p, size, *data)) return false;
      base.type = static_cast<git_object_t>(type);
      base.data = std::move(data);
      if (!chain.empty()) remember_base({at.pack_number, off}, base);
      break;
    }
    uint64_t base_off = 0;
    if (type == GIT_OBJECT_OFS_DELTA) {
      if (p >= pack_size) return false;
      c = pack[p++];
      // Each continuation adds one before shifting, so 81 00 means ((1 + 1) << 7) + 0 = 256 bytes
      // back, not 128.
      uint64_t rel = c & 127;
      while (c & 128) {
        if (p >= pack_size || rel >= (uint64_t{1} << 56)) return false;
        c = pack[p++];
        rel = ((rel + 1) << 7) | (c & 127);
      }
      // A distance of zero would make the entry its own base, and one beyond off would lie before
      // the pack's start.
      if (rel == 0 || rel > off) return false;
      base_off = off - rel;
    } else if (type == GIT_OBJECT_REF_DELTA) {
      if (p + kOidSize > pack_size) return false;
      ObjectStore::Location where;
      // The base must be in this pack, since the chain and the cache keys use its offsets. If
      // find() meets the id in another pack first, this read fails and read() asks the library.
      if (!store_->find(pack + p, where) || where.pack != at.pack) return false;
      base_off = where.offset;
      p += kOidSize;
    } else {
      return false;
    }
    chain.push_back({off, p, size});
    off = base_off;
  }
  // Apply the deltas from the innermost outwards; every intermediate object is a base worth
  // keeping, the last one is the object asked for.
  std::string delta;
  for (size_t i = chain.size(); i-- > 0;) {
    const Link& link = chain[i];
    if (!inflate_to(pack + link.data_offset, pack_size - link.data_offset, link.size, delta)) {
      return false;
    }
    auto result = std::make_shared<std::string>();
    if (!apply_delta(*base.data, delta, *result)) return false;
    // The type stays that of the base, as a delta never changes it. The result is a new string, so
    // cached data that others share is not altered.
    base.data = std::move(result);
    if (i > 0) remember_base({at.pack_number, link.offset}, base);
  }
  out = std::move(base);
  return true;
}

bool ObjectReader::read_loose(const git_oid& id, Entry& out) {
  char hex[GIT_OID_HEXSZ + 1];
  git_oid_tostr(hex, sizeof hex, &id);
  for (const std::string& folder : store_->loose_folders()) {
    std::string path = folder + "/" + std::string(hex, 2) + "/" + std::string(hex + 2);
    std::ifstream in(path, std::ios::binary);
    // The first folder that has the file decides: if its copy does not decode, later folders are
    // not tried.
    if (!in) continue;
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string packed = buffer.str();
    auto* z = static_cast<z_stream*>(zstream_);
    if (!z || inflateReset(z) != Z_OK) return false;
    std::string text;
    // The inflated size is unknown beforehand, so the buffer starts from a guess and doubles as
    // needed.
    text.resize(std::max<size_t>(packed.size() * 4, 256));
    z->next_in = reinterpret_cast<unsigned char*>(const_cast<char*>(packed.data()));
    z->avail_in = static_cast<uInt>(packed.size());
    size_t produced = 0;
    for (;;) {
      z->next_out = reinterpret_cast<unsigned char*>(text.data() + produced);
      z->avail_out = static_cast<uInt>(text.size() - produced);
      const int rc = inflate(z, Z_NO_FLUSH);
      produced = text.size() - z->avail_out;
      if (rc == Z_STREAM_END) break;
      if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
      // A full buffer is checked before used-up input, because zlib may still hold output after
      // taking the last input byte. Input that runs out with room left means a truncated file.
      if (z->avail_out == 0) {
        text.resize(text.size() * 2);
      } else if (z->avail_in == 0) {
        return false;
      }
    }
    text.resize(produced);
    // For "blob 5", a zero byte and "hello", space is 4 and nul is 6, and the stated 5 must equal
    // 12 - 6 - 1.
    const size_t space = text.find(' ');
    const size_t nul = text.find('\0');
    if (space == std::string::npos || nul == std::string::npos || space > nul) return false;
    const git_object_t type = loose_type(std::string_view(text).substr(0, space));
    const std::string length = text.substr(space + 1, nul - space - 1);
    // The digits are checked before stoull, which would throw on a word and accept a leading sign
    // or blank.
    if (type == GIT_OBJECT_INVALID || length.empty() ||
        length.find_first_not_of("0123456789") != std::string::npos ||
        std::stoull(length) != text.size() - nul - 1) {
      return false;
    }
    out.type = type;
    out.data = std::make_shared<std::string>(text.substr(nul + 1));
    return true;
  }
  return false;
}

std::shared_ptr<const std::string> ObjectReader::read_through_library(const git_oid& id,
                                                                      git_object_t type) {
  git_odb* raw_odb = nullptr;
  if (git_repository_odb(&raw_odb, repo_) < 0) return nullptr;
  GitPtr<git_odb, git_odb_free> odb(raw_odb);
  git_odb_object* object = nullptr;
  if (git_odb_read(&object, odb.get(), &id) < 0) return nullptr;
  GitPtr<git_odb_object, git_odb_object_free> hold(object);
  if (git_odb_object_type(object) != type) {
    // Let the library word the mismatch as it does for its own lookups.
    git_object* typed = nullptr;
    if (git_object_lookup(&typed, repo_, &id, type) == 0) git_object_free(typed);
    return nullptr;
  }
  // Copied, because the library's object is released when hold goes out of scope.
  return std::make_shared<std::string>(static_cast<const char*>(git_odb_object_data(object)),
                                       git_odb_object_size(object));
}

bool ObjectReader::library_error(const git_oid& id, git_object_t type) {
  git_object* object = nullptr;
  if (git_object_lookup(&object, repo_, &id, type) == 0) {
    git_object_free(object);
    return false;
  }
  return true;
}

std::shared_ptr<const std::string> ObjectReader::read(const git_oid& id, git_object_t type) {
  Entry entry;
  ObjectStore::Location at;
  // Loose files are tried only when no pack lists the id. A pack entry that fails to decode, or an
  // object of another type, goes straight to the library, which then supplies the content or the
  // error.
  bool found = store_->find(id.id, at) ? read_packed(at, entry) : read_loose(id, entry);
  if (found && entry.type == type) return entry.data;
  return read_through_library(id, type);
}

}  // namespace quarn::analyzer
