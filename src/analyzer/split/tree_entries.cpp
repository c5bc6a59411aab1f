#include "analyzer/split/tree_entries.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "analyzer/collect/delta.h"
#include "analyzer/collect/tree_diff.h"

namespace quarn::analyzer {
namespace {

// Type, size and base of an entry: a few bytes, or 20 more for a base named by id.
constexpr size_t kHeaderRead = 64;
constexpr uint32_t kNone = ~uint32_t{0};
// Below this many chains per thread, another thread costs more than it saves.
constexpr size_t kRootsPerThread = 16;

// One pack entry on the way to a tree asked for: the tree itself or a base of it.
struct Node {
  const ObjectStore::Pack* pack = nullptr;
  PackEntryHeader header;
  uint64_t end = 0;  // where the entry ends
  uint32_t base = kNone;
  bool failed = false;  // unreadable: neither it nor what is built on it comes from here
  std::vector<uint32_t> children;
  std::vector<uint32_t> wanted;  // positions in the trees asked for
};

// Positioned reads and inflation of pack entries; one per thread.
class PackReader {
 public:
  const unsigned char* bytes(const ObjectStore::Pack& pack, uint64_t offset, size_t want,
                             size_t& got) {
    return read_pack_bytes(pack, offset, want, buffer_, got);
  }

  bool inflate_entry(const Node& node, ObjectBytes& out) {
    return inflate_pack_entry(*node.pack, node.header, node.end, inflater_, buffer_, out) ==
           Inflated::whole;
  }

 private:
  EntryInflater inflater_;
  std::vector<unsigned char> buffer_;
};

// The entry `name` of a tree, looked for in stored order only as far as it could stand. False
// when the tree is malformed before that point.
bool find_entry(const ObjectBytes& tree, std::string_view name, PathEntry& out) {
  out = PathEntry{};
  for (EntryCursor cursor(&tree); !cursor.done(); cursor.advance()) {
    const RawEntry& e = cursor.entry();
    const size_t common = std::min(e.name.size(), name.size());
    const int cmp = std::memcmp(e.name.data(), name.data(), common);
    if (cmp > 0) return true;  // every later entry sorts after the name too
    if (cmp == 0 && e.name.size() == name.size()) {
      out.present = true;
      git_oid_fromraw(&out.id, e.oid);
      out.mode = e.mode;
      return true;
    }
  }
  return true;
}

// The entries of one pack that lead to the trees asked for, linked base to delta.
class Forest {
 public:
  explicit Forest(ObjectStore& store) : store_(store) {}

  void want(const ObjectStore::Location& at, uint32_t position) {
    const uint32_t node = add_chain(at);
    nodes_[node].wanted.push_back(position);
  }

  // The whole objects that trees asked for are built on.
  std::vector<uint32_t> roots() const {
    std::vector<uint32_t> out;
    for (uint32_t n = 0; n < nodes_.size(); ++n) {
      const Node& node = nodes_[n];
      if (!node.failed && node.base == kNone && node.header.kind == PackKind::tree) {
        out.push_back(n);
      }
    }
    return out;
  }

  // Rebuilds every tree built on `root` and hands it to `visit` with its node; a link that
  // cannot be read leaves out what is built on it.
  template <class Visit>
  void rebuild(uint32_t root, PackReader& reader, Visit&& visit) const {
    struct Frame {
      uint32_t node;
      ObjectBytes content;
      size_t next = 0;
    };
    std::vector<Frame> stack;
    ObjectBytes delta;
    stack.push_back(Frame{root, ObjectBytes()});
    if (!reader.inflate_entry(nodes_[root], stack.back().content)) return;
    visit(nodes_[root], stack.back().content);
    while (!stack.empty()) {
      Frame& top = stack.back();
      const Node& node = nodes_[top.node];
      if (top.next == node.children.size()) {
        stack.pop_back();
        continue;
      }
      const uint32_t child = node.children[top.next++];
      const Node& c = nodes_[child];
      ObjectBytes built;
      if (c.failed || !reader.inflate_entry(c, delta) ||
          apply_delta(top.content, delta, built) != DeltaApplied::whole) {
        continue;
      }
      visit(c, built);
      if (!c.children.empty()) stack.push_back(Frame{child, std::move(built)});
    }
  }

 private:
  static uint64_t key(size_t pack, uint64_t offset) { return (uint64_t{pack} << 48) ^ offset; }

  // The node of the entry at `at`, with the chain of its bases down to one already known or
  // to a whole object.
  uint32_t add_chain(const ObjectStore::Location& at) {
    uint32_t first = kNone;
    uint32_t prev = kNone;
    uint64_t offset = at.offset;
    for (size_t steps = 0;; ++steps) {
      const auto [it, fresh] =
          index_.try_emplace(key(at.pack_number, offset), static_cast<uint32_t>(nodes_.size()));
      const uint32_t id = it->second;
      if (fresh) nodes_.emplace_back();
      if (first == kNone) first = id;
      if (prev != kNone) {
        nodes_[prev].base = id;
        nodes_[id].children.push_back(prev);
      }
      if (!fresh) break;
      uint64_t base_offset = 0;
      if (steps > 10000 || !read_header(at, offset, nodes_[id], base_offset)) {
        nodes_[id].failed = true;
        break;
      }
      if (!nodes_[id].header.is_delta()) break;
      prev = id;
      offset = base_offset;
    }
    return first;
  }

  bool read_header(const ObjectStore::Location& at, uint64_t offset, Node& node,
                   uint64_t& base_offset) {
    node.pack = at.pack;
    size_t got = 0;
    const unsigned char* head = header_reader_.bytes(*at.pack, offset, kHeaderRead, got);
    if (!head || !decode_pack_entry_header(head, got, offset, node.header)) return false;
    node.end = at.pack->entry_end(offset);
    base_offset = node.header.base_offset;
    if (node.header.kind == PackKind::id_delta) {
      ObjectStore::Location where;
      if (!store_.find(node.header.base_id, where) || where.pack != at.pack) return false;
      base_offset = where.offset;
      node.header.base_id = nullptr;  // it pointed into the read buffer
    }
    return true;
  }

  ObjectStore& store_;
  PackReader header_reader_;
  std::vector<Node> nodes_;
  std::unordered_map<uint64_t, uint32_t> index_;
};

}  // namespace

bool entries_named(ObjectStore& store, ObjectReader& reader, const std::vector<git_oid>& trees,
                   std::string_view name, unsigned threads, std::vector<PathEntry>& out) {
  out.assign(trees.size(), PathEntry{});
  std::vector<char> done(trees.size(), 0);
  std::atomic<bool> malformed_tree{false};
  {
    Forest forest(store);
    for (uint32_t i = 0; i < trees.size(); ++i) {
      ObjectStore::Location at;
      if (store.find(trees[i].id, at)) forest.want(at, i);
    }
    // Each tree asked for belongs to one node, so the threads write apart.
    const std::vector<uint32_t> roots = forest.roots();
    std::atomic<size_t> next{0};
    const auto run = [&] {
      PackReader pack_reader;
      const auto visit = [&](const Node& node, const ObjectBytes& content) {
        for (const uint32_t i : node.wanted) {
          if (find_entry(content, name, out[i])) {
            done[i] = 1;
          } else {
            malformed_tree = true;
          }
        }
      };
      for (size_t r; (r = next.fetch_add(1, std::memory_order_relaxed)) < roots.size();) {
        forest.rebuild(roots[r], pack_reader, visit);
      }
    };
    std::vector<std::jthread> helpers;
    const size_t wanted = std::min<size_t>(threads, roots.size() / kRootsPerThread);
    for (size_t t = 1; t < wanted; ++t) {
      try {
        helpers.emplace_back(run);
      } catch (const std::system_error&) {
        break;  // no more threads to be had
      }
    }
    run();
  }
  const bool malformed = malformed_tree;
  if (malformed) return false;
  for (size_t i = 0; i < trees.size(); ++i) {
    if (done[i]) continue;
    const ObjectData data = reader.read(trees[i], GIT_OBJECT_TREE);
    if (!data || !find_entry(*data, name, out[i])) return false;
  }
  return true;
}

bool entries_at_path(ObjectStore& store, ObjectReader& reader, const std::vector<git_oid>& roots,
                     std::string_view path, unsigned threads, std::vector<PathEntry>& out) {
  out.assign(roots.size(), PathEntry{});
  if (path.empty() || path.find('\0') != std::string_view::npos) return true;
  // The roots still followed down, each with its tree at the current depth as a position in
  // `level`. Those whose path ends above are dropped: a deep path's later folders cost only
  // the few roots that hold them, not every root of the history again.
  struct Followed {
    uint32_t root;
    uint32_t at;
  };
  std::vector<Followed> followed;
  std::vector<git_oid> level;
  {
    std::unordered_map<git_oid, uint32_t, OidHash, OidEqual> seen;
    followed.reserve(roots.size());
    for (size_t i = 0; i < roots.size(); ++i) {
      const auto [it, fresh] = seen.try_emplace(roots[i], static_cast<uint32_t>(level.size()));
      if (fresh) level.push_back(roots[i]);
      followed.push_back(Followed{static_cast<uint32_t>(i), it->second});
    }
  }
  for (size_t begin = 0;;) {
    const size_t slash = path.find('/', begin);
    const std::string_view part = path.substr(begin, slash - begin);
    std::vector<PathEntry> found;
    if (!entries_named(store, reader, level, part, threads, found)) return false;
    if (slash == std::string_view::npos) {
      for (const Followed& f : followed) out[f.root] = found[f.at];
      return true;
    }
    std::vector<git_oid> next;
    std::unordered_map<git_oid, uint32_t, OidHash, OidEqual> seen;
    std::vector<uint32_t> moved(level.size(), kNone);
    for (size_t t = 0; t < level.size(); ++t) {
      if (!found[t].present || !is_tree_mode(found[t].mode)) continue;
      const auto [it, fresh] = seen.try_emplace(found[t].id, static_cast<uint32_t>(next.size()));
      if (fresh) next.push_back(found[t].id);
      moved[t] = it->second;
    }
    size_t kept = 0;
    for (const Followed& f : followed) {
      if (moved[f.at] != kNone) followed[kept++] = Followed{f.root, moved[f.at]};
    }
    followed.resize(kept);
    level = std::move(next);
    begin = slash + 1;
  }
}

}  // namespace quarn::analyzer
