#include "analyzer/collect/objects.h"

#include <fcntl.h>
#include <git2/sys/mempack.h>
#include <git2/sys/odb_backend.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>

#include "analyzer/collect/delta.h"
#include "analyzer/collect/delta_chain.h"
#include "analyzer/collect/pack_index.h"
#include "common/files.h"

namespace quarn::analyzer {
namespace {

constexpr size_t kOidSize = 20;
// Most entries (deltas, small trees and commits) fit in one read of this size, header included.
constexpr size_t kFirstRead = 512;
// A read that starts at most kFollowingSpan past the end of the last one reads kWindowBytes.
constexpr uint64_t kFollowingSpan = uint64_t{8} << 10;
constexpr size_t kWindowBytes = size_t{32} << 10;
constexpr size_t kMinCacheBytes = size_t{4} << 20;
// Of the objects made on the way along a delta chain, every kKeepEveryNth is kept. Keeping them
// all fills the cache with neighbouring versions of one file (`git gc` chains are up to 50 long)
// and pushes out what other readers need; keeping none rebuilds the chain from its start. On
// git/git after `git gc` every 8th took about 8 % less time than every one (4 and 16 alike).
constexpr size_t kKeepEveryNth = 8;
// An object up to this size is read whole where only its start is asked for: that is the
// fastest way, and costs little memory. A larger one is inflated only as far as needed.
constexpr uint64_t kWholeUpTo = uint64_t{1} << 20;
// The longest header of a loose object: "commit", a blank, 20 digits of size and a NUL.
constexpr size_t kLooseHeaderBytes = 32;

uint32_t be32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// A descriptor on a regular file, or none. Opening never waits (a FIFO put where an object file
// belongs would block a plain open until a writer came), and whatever the descriptor turns out
// to be (FIFO, device, folder) other than a regular file is refused: the library then answers.
UniqueFd open_regular(const std::string& path, struct stat& st) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return fd;
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return UniqueFd();
  return fd;
}

// The whole of a regular file, or false. Object files have no size limit of their own.
bool read_regular(const std::string& path, std::string& out) {
  constexpr std::size_t kAnySize = std::size_t{1} << 48;
  auto read = read_regular_file(path, RegularFileRules{kAnySize});
  if (!read) return false;
  out = std::move(read).value();
  return true;
}

// A whole regular file mapped read-only; not valid when it cannot be, or is empty.
MappedFile map_file(const std::string& path) {
  struct stat st {};
  const UniqueFd fd = open_regular(path, st);
  if (!fd.valid()) return MappedFile();
  return MappedFile::map(fd.get(), static_cast<std::size_t>(st.st_size));
}

std::vector<std::string> list_suffix(const std::string& dir, std::string_view suffix) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.size() > suffix.size() && std::string_view(name).ends_with(suffix)) {
      out.push_back(std::move(name));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The object folder and those its alternates name, each once.
void collect_object_folders(const std::string& folder, int depth, std::vector<std::string>& out) {
  if (depth > 5 || std::find(out.begin(), out.end(), folder) != out.end()) return;
  out.push_back(folder);
  std::string text;
  if (!read_regular(folder + "/info/alternates", text)) return;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    collect_object_folders(line[0] == '/' ? line : folder + "/" + line, depth + 1, out);
  }
}

// Sorts offsets below `limit`: a radix sort, as a large pack holds hundreds of thousands of
// them and the walk waits for this.
void sort_offsets(std::vector<uint64_t>& offsets, uint64_t limit) {
  constexpr unsigned kBits = 11;
  constexpr size_t kBuckets = size_t{1} << kBits;
  std::vector<uint64_t> other(offsets.size());
  std::vector<size_t> start(kBuckets);
  for (unsigned shift = 0; shift < 64 && (limit >> shift) != 0; shift += kBits) {
    std::fill(start.begin(), start.end(), 0);
    for (uint64_t v : offsets) ++start[(v >> shift) & (kBuckets - 1)];
    size_t at = 0;
    for (size_t& s : start) at += std::exchange(s, at);
    for (uint64_t v : offsets) other[start[(v >> shift) & (kBuckets - 1)]++] = v;
    offsets.swap(other);
  }
}

// Where the object `id` would lie loose in `folder`.
std::string loose_path(const std::string& folder, const git_oid& id) {
  char hex[GIT_OID_HEXSZ + 1];
  git_oid_tostr(hex, sizeof hex, &id);
  return folder + "/" + std::string(hex, 2) + "/" + std::string(hex + 2);
}

git_object_t loose_type(std::string_view word) {
  if (word == "commit") return GIT_OBJECT_COMMIT;
  if (word == "tree") return GIT_OBJECT_TREE;
  if (word == "blob") return GIT_OBJECT_BLOB;
  if (word == "tag") return GIT_OBJECT_TAG;
  return GIT_OBJECT_INVALID;
}

const char* type_word(git_object_t type) {
  switch (type) {
    case GIT_OBJECT_COMMIT:
      return "commit";
    case GIT_OBJECT_TREE:
      return "tree";
    case GIT_OBJECT_BLOB:
      return "blob";
    case GIT_OBJECT_TAG:
      return "tag";
    default:
      return "object of no known type";
  }
}

// The library's error for an object held damaged, which the calls that asked for it return.
void set_damage_error(const git_oid& id, const ObjectTrouble& damage) {
  char hex[GIT_OID_HEXSZ + 1];
  git_oid_tostr(hex, sizeof hex, &id);
  git_error_set(GIT_ERROR_ODB, "object %s in '%s' cannot be read: %s", hex, damage.file.c_str(),
                damage.reason.c_str());
}

}  // namespace

uint64_t ObjectStore::Pack::entry_end(uint64_t offset) const {
  auto it = std::upper_bound(offsets.begin(), offsets.end(), offset);
  return it == offsets.end() ? size - kOidSize : *it;
}

std::shared_ptr<ObjectStore> ObjectStore::open(git_repository* repo, size_t base_cache_bytes) {
  std::shared_ptr<ObjectStore> store(new ObjectStore(base_cache_bytes));
  std::string common = git_repository_commondir(repo);
  while (!common.empty() && common.back() == '/') common.pop_back();
  // The library reads the commit-graph file of the repository's own object folder only.
  store->commit_graph_ = CommitGraphFile::open(common + "/objects");
  std::vector<std::string> folders;
  collect_object_folders(common + "/objects", 0, folders);
  for (const std::string& folder : folders) {
    store->loose_folders_.push_back(folder);
    const std::string pack_dir = folder + "/pack";
    const std::vector<std::string> idx_names = list_suffix(pack_dir, ".idx");
    for (const std::vector<std::string>& names : {idx_names, list_suffix(pack_dir, ".pack")}) {
      for (const std::string& name : names) {
        struct stat st {};
        const std::string path = pack_dir + "/" + name;
        if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && store->odd_pack_file_.empty()) {
          store->odd_pack_file_ = path;
        }
      }
    }
    for (const std::string& idx_name : idx_names) {
      Pack pack;
      pack.path = pack_dir + "/" + idx_name.substr(0, idx_name.size() - 4);
      const std::string index_path = pack.path + ".idx";
      pack.index = map_file(index_path);
      if (!pack.index.valid()) {
        struct stat index_st {};
        // An empty index (a write cut off by a crash) maps to nothing.
        if (stat(index_path.c_str(), &index_st) == 0 && S_ISREG(index_st.st_mode) &&
            index_st.st_size == 0) {
          store->damaged_files_.push_back({index_path, "it is empty"});
        }
        continue;
      }
      struct stat st {};
      pack.fd = open_regular(pack.path + ".pack", st);
      unsigned char magic[4] = {};
      if (!pack.fd.valid()) continue;  // no pack beside the index: nothing of it can be read
      if (static_cast<uint64_t>(st.st_size) < 12 + kOidSize ||
          pread(pack.fd.get(), magic, 4, 0) != 4 || std::memcmp(magic, "PACK", 4) != 0) {
        store->damaged_files_.push_back({pack.path + ".pack", "it is not a pack"});
        continue;
      }
      pack.size = static_cast<uint64_t>(st.st_size);
      PackIndexCheck index = check_pack_index(pack.index.data(), pack.index.size(), pack.size);
      if (index.verdict == PackIndexCheck::Verdict::damaged) {
        store->damaged_files_.push_back({index_path, std::move(index.reason)});
      }
      // Objects of an index of another version are left to the library.
      if (index.verdict != PackIndexCheck::Verdict::usable) continue;
      pack.count = index.count;
      pack.offsets = std::move(index.offsets);
      sort_offsets(pack.offsets, pack.size);
      store->packs_.push_back(std::move(pack));
    }
  }
  // A small repository needs no more cache than a fraction of what its packs hold.
  uint64_t packed = 0;
  for (const Pack& pack : store->packs_) packed += pack.size;
  const uint64_t enough = std::max<uint64_t>(packed / 2, kMinCacheBytes);
  if (enough < base_cache_bytes) store->bases_.set_limit(static_cast<size_t>(enough));
  return store;
}

bool ObjectStore::find(const unsigned char* oid, Location& out) const {
  for (size_t n = 0; n < packs_.size(); ++n) {
    const Pack& pack = packs_[n];
    const unsigned char* idx = pack.index.data();
    const unsigned char* fanout = idx + 8;
    uint32_t lo = oid[0] == 0 ? 0 : be32(fanout + 4 * (oid[0] - 1));
    uint32_t hi = be32(fanout + 4 * oid[0]);
    const unsigned char* names = idx + 8 + 256 * 4;
    while (lo < hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      const int cmp = std::memcmp(names + size_t{mid} * kOidSize, oid, kOidSize);
      if (cmp == 0) {
        const unsigned char* offsets = names + size_t{pack.count} * (kOidSize + 4);
        uint64_t off = be32(offsets + size_t{mid} * 4);
        if (off & 0x80000000u) {
          const size_t large = off & 0x7fffffffu;
          const unsigned char* p = offsets + size_t{pack.count} * 4 + large * 8;
          if (p + 8 > idx + pack.index.size()) return false;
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

ObjectReader::ObjectReader(std::shared_ptr<ObjectStore> store, git_repository* repo)
    : store_(std::move(store)), repo_(repo) {}

const unsigned char* read_pack_bytes(const ObjectStore::Pack& pack, uint64_t offset, size_t want,
                                     std::vector<unsigned char>& buffer, size_t& got) {
  const uint64_t end = pack.size - kOidSize;  // the trailing checksum is no object's data
  if (offset >= end) return nullptr;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(want, end - offset));
  if (buffer.size() < n) buffer.resize(n);
  size_t done = 0;
  while (done < n) {
    const ssize_t r =
        pread(pack.fd.get(), buffer.data() + done, n - done, static_cast<off_t>(offset + done));
    if (r <= 0) return nullptr;
    done += static_cast<size_t>(r);
  }
  got = n;
  return buffer.data();
}

const unsigned char* ObjectReader::pack_bytes(size_t pack_number, const ObjectStore::Pack& pack,
                                              uint64_t offset, size_t want, size_t& got) {
  const uint64_t left = pack.size - kOidSize > offset ? pack.size - kOidSize - offset : 0;
  const uint64_t window_end = window_at_ + window_size_;
  if (pack_number == window_pack_ && offset >= window_at_ && offset < window_end &&
      window_end - offset >= std::min<uint64_t>(want, left)) {
    got = static_cast<size_t>(window_end - offset);
    return window_.data() + (offset - window_at_);
  }
  const bool follows =
      pack_number == window_pack_ && offset >= window_at_ && offset < window_end + kFollowingSpan;
  const unsigned char* bytes =
      read_pack_bytes(pack, offset, follows ? std::max(want, kWindowBytes) : want, window_, got);
  window_pack_ = bytes ? pack_number : SIZE_MAX;
  window_at_ = offset;
  window_size_ = bytes ? got : 0;
  return bytes;
}

Inflated inflate_pack_entry(const ObjectStore::Pack& pack, const PackEntryHeader& entry,
                            uint64_t end, EntryInflater& inflater,
                            std::vector<unsigned char>& buffer, ObjectBytes& out,
                            const unsigned char* have, size_t have_size) {
  if (end <= entry.data_offset) return Inflated::cut_short;
  const uint64_t in_size = end - entry.data_offset;
  // A size the entry cannot hold is a corrupt header; allocating it could end the program.
  if (!inflated_size_fits(entry.size, in_size)) return Inflated::corrupt;
  const unsigned char* in = have;
  if (!in || have_size < in_size) {
    size_t got = 0;
    in = read_pack_bytes(pack, entry.data_offset, static_cast<size_t>(in_size), buffer, got);
    if (!in || got != in_size) return Inflated::cut_short;
  }
  // A zlib stream followed by nothing but the next entry: the whole of it is one stream.
  return inflater.inflate(in, static_cast<size_t>(in_size), static_cast<size_t>(entry.size), out);
}

bool ObjectReader::read_packed(const ObjectStore::Location& at, git_object_t& out_type,
                               ObjectData& out_data) {
  const ObjectStore::Pack& pack = *at.pack;
  DeltaBaseCache& bases = store_->bases();
  // What the pack's own bytes show is damage; a form this reader leaves to the library (a delta
  // on a base in another pack, a chain longer than it follows) is not.
  const auto damaged = [&](const char* reason) {
    damage_ = ObjectTrouble{ObjectTrouble::Kind::damaged, pack.path + ".pack", reason};
    return false;
  };
  const auto failed = [&](Inflated inflated) {
    switch (inflated) {
      case Inflated::cut_short:
        return damaged("its entry is cut short");
      case Inflated::corrupt:
        return damaged("its compressed data is corrupt");
      default:
        return false;
    }
  };
  chain_.clear();
  firsts_.clear();
  uint64_t off = at.offset;
  git_object_t type = GIT_OBJECT_INVALID;
  ObjectData data;
  for (;;) {
    if (chain_.size() > 10000) return false;
    if (bases.get(at.pack_number, off, type, data)) break;
    size_t got = 0;
    const unsigned char* head = pack_bytes(at.pack_number, pack, off, kFirstRead, got);
    if (!head) return damaged("its entry is cut short");
    PackEntryHeader entry;
    if (!decode_pack_entry_header(head, got, off, entry)) {
      return damaged("its entry's header is malformed");
    }
    const uint64_t end = pack.entry_end(off);
    const size_t header_size = static_cast<size_t>(entry.data_offset - off);
    if (!entry.is_delta()) {
      auto inflated = std::make_shared<ObjectBytes>();
      const Inflated read = inflate_pack_entry(pack, entry, end, entries_, more_, *inflated,
                                               head + header_size, got - header_size);
      if (read != Inflated::whole) return failed(read);
      type = static_cast<git_object_t>(entry.kind);
      data = std::move(inflated);
      bases.put(at.pack_number, off, type, data);
      break;
    }
    uint64_t base_off = entry.base_offset;
    if (entry.kind == PackKind::id_delta) {
      ObjectStore::Location where;
      if (!store_->find(entry.base_id, where) || where.pack != at.pack) return false;
      base_off = where.offset;
    }
    // Keep what was read of the compressed delta: most deltas fit in the first read whole.
    if (entry.data_offset >= end) return damaged("its entry is cut short");
    const size_t keep =
        static_cast<size_t>(std::min<uint64_t>(got - header_size, end - entry.data_offset));
    chain_.push_back({off, entry, end, firsts_.size(), keep});
    firsts_.append(reinterpret_cast<const char*>(head + header_size), keep);
    off = base_off;
  }
  // Apply the deltas from the innermost outwards. The object asked for is kept, as it is often
  // read again soon; of those made on the way, which are bases of other objects, some are.
  for (size_t i = chain_.size(); i-- > 0;) {
    const Link& link = chain_[i];
    const Inflated read = inflate_pack_entry(
        pack, link.header, link.end, entries_, more_, delta_,
        reinterpret_cast<const unsigned char*>(firsts_.data() + link.first_at), link.first_size);
    if (read != Inflated::whole) return failed(read);
    auto result = std::make_shared<ObjectBytes>();
    switch (apply_delta(*data, delta_, *result)) {
      case DeltaApplied::whole:
        break;
      case DeltaApplied::malformed:
        return damaged("its delta does not fit its base");
      case DeltaApplied::no_memory:
        return false;
    }
    data = std::move(result);
    if (i % kKeepEveryNth == 0) bases.put(at.pack_number, link.offset, type, data);
  }
  out_type = type;
  out_data = std::move(data);
  return true;
}

bool ObjectReader::read_loose(const git_oid& id, git_object_t& out_type, ObjectData& out_data) {
  for (const std::string& folder : store_->loose_folders()) {
    const std::string path = loose_path(folder, id);
    std::string packed;
    if (!read_regular(path, packed)) continue;
    const auto damaged = [&](std::string reason) {
      damage_ = ObjectTrouble{ObjectTrouble::Kind::damaged, path, std::move(reason)};
      return false;
    };
    std::string text;
    switch (loose_.inflate(packed, text)) {
      case Inflated::whole:
        break;
      case Inflated::cut_short:
        return damaged("it is cut short");
      case Inflated::corrupt:
        return damaged("its compressed data is corrupt");
      case Inflated::no_memory:
        return false;
    }
    const size_t space = text.find(' ');
    const size_t nul = text.find('\0');
    if (space == std::string::npos || nul == std::string::npos || space > nul) {
      return damaged("its header is malformed");
    }
    const git_object_t type = loose_type(std::string_view(text).substr(0, space));
    const std::string length = text.substr(space + 1, nul - space - 1);
    if (type == GIT_OBJECT_INVALID || length.empty() || length.size() > 18 ||
        length.find_first_not_of("0123456789") != std::string::npos) {
      return damaged("its header is malformed");
    }
    if (std::stoull(length) != text.size() - nul - 1) {
      return damaged("its header gives another size than it holds");
    }
    out_type = type;
    out_data = std::make_shared<ObjectBytes>(std::string_view(text).substr(nul + 1));
    return true;
  }
  return false;
}

ObjectData ObjectReader::read_through_library(const git_oid& id, git_object_t type) {
  git_odb* raw_odb = nullptr;
  if (git_repository_odb(&raw_odb, repo_) < 0) return nullptr;
  GitPtr<git_odb, git_odb_free> odb(raw_odb);
  git_odb_object* object = nullptr;
  if (git_odb_read(&object, odb.get(), &id) < 0) return nullptr;
  GitPtr<git_odb_object, git_odb_object_free> hold(object);
  if (git_odb_object_type(object) != type) {
    library_error(id, type);
    return nullptr;
  }
  return std::make_shared<ObjectBytes>(std::string_view(
      static_cast<const char*>(git_odb_object_data(object)), git_odb_object_size(object)));
}

bool ObjectReader::library_error(const git_oid& id, git_object_t type) {
  git_object* raw = nullptr;
  const int rc = git_object_lookup(&raw, repo_, &id, type);
  const ObjectPtr object(raw);
  return rc != 0;
}

void ObjectReader::add_made(const git_oid& id, git_object_t type, ObjectData data) {
  made_.try_emplace(id, type, std::move(data));
}

void ObjectReader::forget_made() {
  made_.clear();
  if (written_) git_mempack_reset(written_);
}

bool ObjectReader::read_own(const git_oid& id, git_object_t& type, ObjectData& data) {
  damage_ = ObjectTrouble{};
  if (!made_.empty()) {
    auto it = made_.find(id);
    if (it != made_.end()) {
      type = it->second.first;
      data = it->second.second;
      return true;
    }
  }
  ObjectStore::Location at;
  return store_->find(id.id, at) ? read_packed(at, type, data) : read_loose(id, type, data);
}

bool ObjectReader::has_own(const git_oid& id) {
  if (made_.count(id)) return true;
  ObjectStore::Location at;
  if (store_->find(id.id, at)) return true;
  for (const std::string& folder : store_->loose_folders()) {
    struct stat st {};
    if (stat(loose_path(folder, id).c_str(), &st) == 0 && S_ISREG(st.st_mode)) return true;
  }
  return false;
}

bool ObjectReader::refuse_library(const git_oid& id) {
  std::string odd = store_->odd_pack_file();
  if (odd.empty()) {
    for (const std::string& folder : store_->loose_folders()) {
      struct stat st {};
      const std::string path = loose_path(folder, id);
      if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        odd = path;
        break;
      }
    }
  }
  if (odd.empty()) return false;
  git_error_set(GIT_ERROR_ODB, "object file '%s' is not a regular file", odd.c_str());
  return true;
}

bool ObjectReader::held_nowhere(const git_oid& id) {
  if (has_own(id)) return false;
  if (written_ && written_->exists && written_->exists(written_, &id)) return false;
  for (git_odb_backend* other : others_) {
    if (other->exists && other->exists(other, &id)) return false;
  }
  return true;
}

int ObjectReader::not_read(const git_oid& id, void** out, size_t* len, git_object_t* type) {
  last_trouble_ = ObjectTrouble{};
  if (refuse_library(id)) return GIT_ERROR;
  const auto damaged = [&](ObjectTrouble trouble) {
    last_trouble_ = std::move(trouble);
    if (unreadable_) unreadable_->note(id, last_trouble_);
    set_damage_error(id, last_trouble_);
    return GIT_ERROR;
  };
  ObjectStore::Location at;
  if (!store_->find(id.id, at)) {
    // A loose file that is there but cannot be read is never handed to the library.
    if (damage_.kind == ObjectTrouble::Kind::damaged) return damaged(damage_);
    if (unreadable_ && held_nowhere(id)) {
      last_trouble_.kind = ObjectTrouble::Kind::missing;
      unreadable_->note(id, last_trouble_);
    }
    return GIT_ENOTFOUND;
  }
  // A pack entry this reader could not rebuild: damage its bytes show, or a form it leaves to
  // the library (a delta on a base in another pack). A loose copy serves first.
  const ObjectTrouble pack_damage = std::exchange(damage_, ObjectTrouble{});
  git_object_t loose_kind = GIT_OBJECT_INVALID;
  ObjectData loose;
  if (read_loose(id, loose_kind, loose)) {
    *type = loose_kind;
    if (len) *len = loose->size();
    if (out) {
      void* buf = git_odb_backend_data_alloc(nullptr, loose->size() + 1);
      if (!buf) return GIT_ERROR;
      std::memcpy(buf, loose->data(), loose->size());
      static_cast<char*>(buf)[loose->size()] = '\0';
      *out = buf;
    }
    return 0;
  }
  // The library's loose backend would wait for ever on a damaged copy's cut stream.
  if (damage_.kind == ObjectTrouble::Kind::damaged) return damaged(damage_);
  if (pack_damage.kind == ObjectTrouble::Kind::damaged) return damaged(pack_damage);
  // The repository's own backends are asked here, so that what they cannot read either is
  // known as damage.
  std::string why;
  for (git_odb_backend* other : others_) {
    const int rc =
        out ? (other->read ? other->read(out, len, type, other, &id) : GIT_ENOTFOUND)
            : (other->read_header ? other->read_header(len, type, other, &id) : GIT_ENOTFOUND);
    if (rc == 0) return 0;
    if (rc == GIT_ENOTFOUND || rc == GIT_PASSTHROUGH) continue;
    const git_error* e = git_error_last();
    if (e && e->klass == GIT_ERROR_NOMEMORY) return rc;
    if (why.empty() && e && e->message) why = e->message;
  }
  return damaged(ObjectTrouble{ObjectTrouble::Kind::damaged, at.pack->path + ".pack",
                               why.empty() ? "its entry cannot be read" : why});
}

bool ObjectReader::start_packed(const ObjectStore::Location& at, git_object_t type, size_t want,
                                uint64_t& size, ObjectData& data) {
  const ObjectStore::Pack& pack = *at.pack;
  size_t got = 0;
  const unsigned char* head = pack_bytes(at.pack_number, pack, at.offset, kFirstRead, got);
  PackEntryHeader entry;
  if (!head || !decode_pack_entry_header(head, got, at.offset, entry)) return false;
  const uint64_t end = pack.entry_end(at.offset);
  // A large object stored as a delta is rebuilt only as far as asked, without the objects of its
  // chain; a small one is rebuilt whole, as every read does.
  const size_t header_size = static_cast<size_t>(entry.data_offset - at.offset);
  uint64_t target = 0;
  git_object_t cached = GIT_OBJECT_INVALID;
  if (entry.is_delta() && header_size < got &&
      !store_->bases().get(at.pack_number, at.offset, cached, data) &&
      delta_target_size(head + header_size, got - header_size, target) && target > kWholeUpTo &&
      start_delta(at, entry, end, type, want, size, data)) {
    return true;
  }
  if (entry.is_delta() || entry.size <= kWholeUpTo) {
    git_object_t found = GIT_OBJECT_INVALID;
    if (!read_packed(at, found, data) || found != type) return false;
    size = data->size();
    return true;
  }
  if (static_cast<git_object_t>(entry.kind) != type || end <= entry.data_offset ||
      !inflated_size_fits(entry.size, end - entry.data_offset)) {
    return false;
  }
  if (!pieces_) pieces_ = std::make_unique<PieceInflater>();
  const uint64_t keep = std::min<uint64_t>(want, entry.size);
  auto bytes = std::make_shared<ObjectBytes>();
  size_t made = 0;
  if (!bytes->allocate(keep) || !pieces_->start(pack.fd.get(), entry.data_offset, end) ||
      !pieces_->inflate(bytes->data(), static_cast<size_t>(keep), made) || made != keep) {
    return false;
  }
  if (keep == entry.size) {
    // The whole: the stream must end right there.
    char more = 0;
    if (!pieces_->inflate(&more, 1, made) || made != 0 || !pieces_->ended()) return false;
  }
  size = entry.size;
  data = std::move(bytes);
  return true;
}

bool ObjectReader::start_delta(const ObjectStore::Location& at, const PackEntryHeader& top,
                               uint64_t top_end, git_object_t type, size_t want, uint64_t& size,
                               ObjectData& data) {
  const ObjectStore::Pack& pack = *at.pack;
  std::vector<DeltaLink> links{DeltaLink{top.data_offset, top_end}};
  DeltaBase base;
  PackEntryHeader entry = top;
  uint64_t off = at.offset;
  for (;;) {
    uint64_t base_off = entry.base_offset;
    if (entry.kind == PackKind::id_delta) {
      ObjectStore::Location where;
      if (!store_->find(entry.base_id, where) || where.pack != at.pack) return false;
      base_off = where.offset;
    }
    off = base_off;
    git_object_t found = GIT_OBJECT_INVALID;
    if (store_->bases().get(at.pack_number, off, found, base.whole)) {
      if (found != type) return false;
      break;
    }
    size_t got = 0;
    const unsigned char* head = pack_bytes(at.pack_number, pack, off, kFirstRead, got);
    if (!head || !decode_pack_entry_header(head, got, off, entry)) return false;
    const uint64_t end = pack.entry_end(off);
    if (!entry.is_delta()) {
      if (static_cast<git_object_t>(entry.kind) != type || end <= entry.data_offset ||
          !inflated_size_fits(entry.size, end - entry.data_offset)) {
        return false;
      }
      base.data_offset = entry.data_offset;
      base.end = end;
      base.size = entry.size;
      break;
    }
    if (links.size() > 10000) return false;
    links.push_back(DeltaLink{entry.data_offset, end});
  }
  auto bytes = std::make_shared<ObjectBytes>();
  if (!rebuild_from_deltas(pack, links, base, want, *bytes, size)) return false;
  data = std::move(bytes);
  return true;
}

bool ObjectReader::start_loose(const git_oid& id, git_object_t type, size_t want, uint64_t& size,
                               ObjectData& data) {
  for (const std::string& folder : store_->loose_folders()) {
    struct stat st {};
    const std::string path = loose_path(folder, id);
    const UniqueFd fd = open_regular(path, st);
    if (!fd.valid()) continue;
    const auto damaged = [&](std::string reason) {
      damage_ = ObjectTrouble{ObjectTrouble::Kind::damaged, path, std::move(reason)};
      return false;
    };
    if (!pieces_) pieces_ = std::make_unique<PieceInflater>();
    char head[kLooseHeaderBytes];
    size_t made = 0;
    const auto unreadable = [&] {
      return damaged(pieces_->cut_short() ? "it is cut short" : "its compressed data is corrupt");
    };
    if (!pieces_->start(fd.get(), 0, static_cast<uint64_t>(st.st_size))) return false;
    if (!pieces_->inflate(head, sizeof head, made)) return unreadable();
    const std::string_view text(head, made);
    const size_t space = text.find(' ');
    const size_t nul = text.find('\0');
    if (space == std::string_view::npos || nul == std::string_view::npos || space > nul) {
      return damaged("its header is malformed");
    }
    const std::string_view length = text.substr(space + 1, nul - space - 1);
    const git_object_t found = loose_type(text.substr(0, space));
    if (found == GIT_OBJECT_INVALID || length.empty() || length.size() > 18 ||
        length.find_first_not_of("0123456789") != std::string_view::npos) {
      return damaged("its header is malformed");
    }
    if (found != type) {
      return damaged(std::string("it holds a ") + type_word(found) + " where a " + type_word(type) +
                     " belongs");
    }
    const uint64_t whole = std::stoull(std::string(length));
    const std::string_view first = text.substr(nul + 1);
    const uint64_t keep = std::min<uint64_t>(want, whole);
    const auto size_wrong = [&] { return damaged("its header gives another size than it holds"); };
    // A stream that holds more than its header declares is corrupt.
    if (first.size() > whole) return size_wrong();
    auto bytes = std::make_shared<ObjectBytes>();
    if (!bytes->allocate(keep)) return false;
    const size_t copied = static_cast<size_t>(std::min<uint64_t>(first.size(), keep));
    if (copied > 0) std::memcpy(bytes->data(), first.data(), copied);
    if (keep > copied) {
      if (!pieces_->inflate(bytes->data() + copied, static_cast<size_t>(keep - copied), made)) {
        return unreadable();
      }
      if (made != keep - copied) return size_wrong();
    }
    if (keep == whole) {
      char more = 0;
      if (!pieces_->inflate(&more, 1, made)) return unreadable();
      if (made != 0 || !pieces_->ended()) return size_wrong();
    }
    size = whole;
    data = std::move(bytes);
    return true;
  }
  return false;
}

std::string ObjectReader::file_of(const git_oid& id) const {
  ObjectStore::Location at;
  if (store_->find(id.id, at)) return at.pack->path + ".pack";
  for (const std::string& folder : store_->loose_folders()) {
    struct stat st {};
    const std::string path = loose_path(folder, id);
    if (stat(path.c_str(), &st) == 0) return path;
  }
  return "the object folders";
}

ObjectData ObjectReader::read_start(const git_oid& id, git_object_t type, size_t want,
                                    uint64_t& size, ObjectTrouble& trouble) {
  trouble = ObjectTrouble{};
  damage_ = ObjectTrouble{};
  ObjectData data;
  git_object_t found = GIT_OBJECT_INVALID;
  if (!made_.empty() && made_.count(id)) {
    if (read_own(id, found, data) && found == type) {
      size = data->size();
      return data;
    }
  } else {
    ObjectStore::Location at;
    const bool own = store_->find(id.id, at) ? start_packed(at, type, want, size, data)
                                             : start_loose(id, type, want, size, data);
    if (own) return data;
    if (damage_.kind == ObjectTrouble::Kind::damaged) {
      trouble = damage_;
      set_damage_error(id, trouble);
      return nullptr;
    }
  }
  // The library's answer stands for what this reader cannot read. Through this reader's own
  // handle, what the library cannot read either is told by not_read.
  git_odb* raw_odb = nullptr;
  if (git_repository_odb(&raw_odb, repo_) < 0) return nullptr;
  GitPtr<git_odb, git_odb_free> odb(raw_odb);
  git_odb_object* object = nullptr;
  last_trouble_ = ObjectTrouble{};
  const int rc = git_odb_read(&object, odb.get(), &id);
  if (rc < 0) {
    if (last_trouble_.kind != ObjectTrouble::Kind::none) {
      trouble = last_trouble_;
    } else if (rc == GIT_ENOTFOUND) {
      trouble.kind = ObjectTrouble::Kind::missing;
    } else if (const git_error* e = git_error_last(); !e || e->klass != GIT_ERROR_NOMEMORY) {
      trouble = ObjectTrouble{ObjectTrouble::Kind::damaged, file_of(id),
                              e && e->message ? e->message : "it cannot be read"};
    }
    return nullptr;
  }
  GitPtr<git_odb_object, git_odb_object_free> hold(object);
  if (const git_object_t held = git_odb_object_type(object); held != type) {
    trouble = ObjectTrouble{
        ObjectTrouble::Kind::damaged, file_of(id),
        std::string("it holds a ") + type_word(held) + " where a " + type_word(type) + " belongs"};
    set_damage_error(id, trouble);
    return nullptr;
  }
  size = git_odb_object_size(object);
  return std::make_shared<ObjectBytes>(std::string_view(
      static_cast<const char*>(git_odb_object_data(object)), git_odb_object_size(object)));
}

ObjectData ObjectReader::read(const git_oid& id, git_object_t type) {
  git_object_t found_type = GIT_OBJECT_INVALID;
  ObjectData data;
  if (read_own(id, found_type, data) && found_type == type) return data;
  if (damage_.kind == ObjectTrouble::Kind::damaged) {
    if (unreadable_) unreadable_->note(id, damage_);
    set_damage_error(id, damage_);
    return nullptr;
  }
  return read_through_library(id, type);
}

namespace {

// The library's view of an ObjectReader: an object database backend.
struct ReaderBackend {
  git_odb_backend parent;  // first: the library hands back this address
  std::unique_ptr<ObjectReader> reader;

  static ReaderBackend* of(git_odb_backend* b) { return reinterpret_cast<ReaderBackend*>(b); }

  static int read(void** out, size_t* len, git_object_t* type, git_odb_backend* b,
                  const git_oid* id) {
    ObjectData data;
    if (!of(b)->reader->read_own(*id, *type, data)) {
      return of(b)->reader->not_read(*id, out, len, type);
    }
    void* buf = git_odb_backend_data_alloc(b, data->size() + 1);
    if (!buf) return -1;
    std::memcpy(buf, data->data(), data->size());
    static_cast<char*>(buf)[data->size()] = '\0';
    *out = buf;
    *len = data->size();
    return 0;
  }

  static int read_header(size_t* len, git_object_t* type, git_odb_backend* b, const git_oid* id) {
    ObjectData data;
    if (!of(b)->reader->read_own(*id, *type, data)) {
      return of(b)->reader->not_read(*id, nullptr, len, type);
    }
    *len = data->size();
    return 0;
  }

  static int exists(git_odb_backend* b, const git_oid* id) {
    return of(b)->reader->has_own(*id) ? 1 : 0;
  }

  // Before writing an object the library "freshens" it where it is stored, which touches the
  // stored file's time. Answering for every backend here (found: 0) keeps it from that.
  static int freshen(git_odb_backend* b, const git_oid* id) {
    if (of(b)->reader->has_own(*id)) return 0;
    for (git_odb_backend* other : of(b)->reader->others()) {
      if (other->exists && other->exists(other, id)) return 0;
    }
    return GIT_ENOTFOUND;
  }

  static void free(git_odb_backend* b) { delete of(b); }
};

// Above the repository's own backends (1 and 2 by default), below the engine's reader (1000),
// so that reads still go to the reader first.
constexpr int kMemoryWritePriority = 999;

}  // namespace

int keep_writes_in_memory(git_repository* repo, git_odb_backend** memory) {
  git_odb* raw_odb = nullptr;
  if (git_repository_odb(&raw_odb, repo) < 0) return -1;
  GitPtr<git_odb, git_odb_free> odb(raw_odb);
  git_odb_backend* backend = nullptr;
  if (git_mempack_new(&backend) < 0) return -1;
  // The library writes to the first backend by priority that can write: this one, as nothing
  // else above it writes. It also answers reads of what it holds.
  if (git_odb_add_backend(odb.get(), backend, kMemoryWritePriority) < 0) {
    backend->free(backend);
    return -1;
  }
  if (memory) *memory = backend;
  return 0;
}

RepositoryPtr open_with_reader(const std::string& path, std::shared_ptr<ObjectStore> store,
                               ObjectReader** reader, UnreadableObjects* unreadable) {
  git_repository* raw = nullptr;
  if (git_repository_open(&raw, path.c_str()) < 0) return nullptr;
  RepositoryPtr repo(raw);
  git_odb* raw_odb = nullptr;
  if (git_repository_odb(&raw_odb, repo.get()) < 0) return nullptr;
  GitPtr<git_odb, git_odb_free> odb(raw_odb);
  auto backend = std::make_unique<ReaderBackend>();
  if (git_odb_init_backend(&backend->parent, GIT_ODB_BACKEND_VERSION) < 0) return nullptr;
  std::vector<git_odb_backend*> others;
  for (size_t i = 0, n = git_odb_num_backends(odb.get()); i < n; ++i) {
    git_odb_backend* other = nullptr;
    if (git_odb_get_backend(&other, odb.get(), i) == 0) others.push_back(other);
  }
  backend->parent.read = &ReaderBackend::read;
  backend->parent.read_header = &ReaderBackend::read_header;
  backend->parent.exists = &ReaderBackend::exists;
  backend->parent.freshen = &ReaderBackend::freshen;
  backend->parent.free = &ReaderBackend::free;
  backend->reader = std::make_unique<ObjectReader>(std::move(store), repo.get());
  ObjectReader* mine = backend->reader.get();
  mine->consult_after(std::move(others));
  mine->note_unreadable_in(unreadable);
  // Consulted before the library's own loose and pack backends, which then owns it.
  if (git_odb_add_backend(odb.get(), &backend->parent, 1000) < 0) return nullptr;
  static_cast<void>(backend.release());
  git_odb_backend* memory = nullptr;
  if (keep_writes_in_memory(repo.get(), &memory) < 0) return nullptr;
  mine->keep_writes_in(memory);
  if (reader) *reader = mine;
  return repo;
}

}  // namespace quarn::analyzer
