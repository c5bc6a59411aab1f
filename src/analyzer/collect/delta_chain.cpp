#include "analyzer/collect/delta_chain.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

namespace quarn::analyzer {
namespace {

constexpr std::size_t kPieceBytes = std::size_t{64} << 10;
// The most requests a rebuild keeps per delta, at least: enough for every byte of an object's
// start; beyond it, requests may take half the object's own size.
constexpr std::size_t kFewestRequests = 8192;

// Bytes of one object of the chain, asked for by a later object: `length` bytes from `from` go to
// `to` in the object being rebuilt.
struct Request {
  uint64_t from = 0;
  uint64_t length = 0;
  uint64_t to = 0;
};

// Hands each request its share of ranges that come in ascending order. Requests may overlap
// (a delta may copy the same bytes twice).
class Sweep {
 public:
  explicit Sweep(std::vector<Request>& requests) : requests_(requests) {
    std::sort(requests_.begin(), requests_.end(),
              [](const Request& a, const Request& b) { return a.from < b.from; });
    for (const Request& r : requests_) end_ = std::max(end_, r.from + r.length);
  }
  // Where the last request ends: nothing after it is asked for.
  uint64_t end() const { return end_; }

  // The range [at, at + length) has come: `serve(request, from, length)` for each overlap.
  template <class Serve>
  void range(uint64_t at, uint64_t length, Serve serve) {
    const uint64_t stop = at + length;
    while (next_ < requests_.size() && requests_[next_].from < stop) active_.push_back(next_++);
    for (std::size_t i = 0; i < active_.size();) {
      const Request& r = requests_[active_[i]];
      const uint64_t from = std::max(at, r.from);
      const uint64_t to = std::min(stop, r.from + r.length);
      if (from < to) serve(r, from, to - from);
      if (r.from + r.length <= stop) {
        active_[i] = active_.back();
        active_.pop_back();
      } else {
        ++i;
      }
    }
  }

 private:
  std::vector<Request>& requests_;
  std::vector<std::size_t> active_;
  std::size_t next_ = 0;
  uint64_t end_ = 0;
};

// A delta's data, inflated piece by piece and read a few bytes at a time.
class DeltaStream {
 public:
  DeltaStream() : piece_(new unsigned char[kPieceBytes]) {}

  bool start(const ObjectStore::Pack& pack, const DeltaLink& link) {
    at_ = have_ = 0;
    return inflater_.start(pack.fd.get(), link.data_offset, link.end);
  }
  bool byte(unsigned char& c) {
    if (at_ == have_ && !refill()) return false;
    c = piece_[at_++];
    return true;
  }
  bool bytes(unsigned char* out, std::size_t n) {
    while (n > 0) {
      if (at_ == have_ && !refill()) return false;
      const std::size_t k = std::min(n, have_ - at_);
      std::memcpy(out, piece_.get() + at_, k);
      at_ += k;
      out += k;
      n -= k;
    }
    return true;
  }
  // Whether the stream ends where it has been read to, its checksum right.
  bool finished() {
    if (at_ < have_) return false;
    char more = 0;
    std::size_t made = 0;
    return inflater_.inflate(&more, 1, made) && made == 0 && inflater_.ended();
  }
  // A size of the delta's header: little-endian groups of seven bits.
  bool size(uint64_t& out) {
    out = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      unsigned char c = 0;
      if (!byte(c)) return false;
      out |= uint64_t{c & 0x7fu} << shift;
      if (!(c & 0x80)) return true;
    }
    return false;
  }

 private:
  bool refill() {
    std::size_t made = 0;
    if (!inflater_.inflate(reinterpret_cast<char*>(piece_.get()), kPieceBytes, made)) return false;
    at_ = 0;
    have_ = made;
    return made > 0;
  }

  PieceInflater inflater_;
  std::unique_ptr<unsigned char[]> piece_;
  std::size_t at_ = 0;
  std::size_t have_ = 0;
};

// Serves `requests` (of the object `link` rebuilds, `size` bytes) from the delta: inserted bytes
// go into `out`, copied ones become requests of its base in `below`. `base_size` is the base's
// size as the delta declares it. With `to_end`, every instruction is read and the stream must
// end after the last.
bool through_delta(DeltaStream& stream, const ObjectStore::Pack& pack, const DeltaLink& link,
                   std::vector<Request>& requests, uint64_t size, std::size_t most_requests,
                   bool to_end, ObjectBytes& out, std::vector<Request>& below,
                   uint64_t& base_size) {
  uint64_t declared = 0;
  if (!stream.start(pack, link) || !stream.size(base_size) || !stream.size(declared) ||
      declared != size) {
    return false;
  }
  Sweep sweep(requests);
  unsigned char inserted[0x7f];
  const uint64_t until = to_end ? size : sweep.end();
  for (uint64_t at = 0; at < until;) {
    unsigned char op = 0;
    if (!stream.byte(op)) return false;
    if (op & 0x80) {
      uint64_t offset = 0;
      uint64_t length = 0;
      for (int i = 0; i < 4; ++i) {
        unsigned char c = 0;
        if ((op & (1u << i)) && !stream.byte(c)) return false;
        offset |= uint64_t{c} << (8 * i);
      }
      for (int i = 0; i < 3; ++i) {
        unsigned char c = 0;
        if ((op & (0x10u << i)) && !stream.byte(c)) return false;
        length |= uint64_t{c} << (8 * i);
      }
      if (length == 0) length = 0x10000;
      if (offset + length > base_size || at + length > size) return false;
      sweep.range(at, length, [&](const Request& r, uint64_t from, uint64_t n) {
        below.push_back(Request{offset + (from - at), n, r.to + (from - r.from)});
      });
      if (below.size() > most_requests) return false;
      at += length;
    } else if (op != 0) {
      if (at + op > size || !stream.bytes(inserted, op)) return false;
      sweep.range(at, op, [&](const Request& r, uint64_t from, uint64_t n) {
        std::memcpy(out.data() + r.to + (from - r.from), inserted + (from - at), n);
      });
      at += op;
    } else {
      return false;  // reserved
    }
  }
  return !to_end || stream.finished();
}

// Serves `requests` from the chain's base, of `size` bytes, inflated once from its start as far
// as the last request reaches, or with `to_end` to the end of its stream.
bool from_base(const ObjectStore::Pack& pack, const DeltaBase& base, uint64_t size,
               std::vector<Request>& requests, bool to_end, ObjectBytes& out) {
  if (base.whole) {
    if (base.whole->size() != size) return false;
    for (const Request& r : requests) {
      std::memcpy(out.data() + r.to, base.whole->data() + r.from, r.length);
    }
    return true;
  }
  if (base.size != size) return false;
  PieceInflater inflater;
  if (!inflater.start(pack.fd.get(), base.data_offset, base.end)) return false;
  const auto piece = std::make_unique<char[]>(kPieceBytes);
  Sweep sweep(requests);
  const uint64_t until = to_end ? size : sweep.end();
  uint64_t at = 0;
  while (at < until) {
    std::size_t made = 0;
    if (!inflater.inflate(piece.get(), kPieceBytes, made) || made == 0) return false;
    sweep.range(at, made, [&](const Request& r, uint64_t from, uint64_t n) {
      std::memcpy(out.data() + r.to + (from - r.from), piece.get() + (from - at), n);
    });
    at += made;
  }
  if (!to_end) return true;
  char more = 0;
  std::size_t made = 0;
  return at == size && inflater.inflate(&more, 1, made) && made == 0 && inflater.ended();
}

}  // namespace

bool delta_target_size(const unsigned char* compressed, std::size_t n, uint64_t& size) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  // Two sizes of at most ten bytes each.
  unsigned char head[20];
  z.next_in = const_cast<unsigned char*>(compressed);
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(n, UINT_MAX));
  z.next_out = head;
  z.avail_out = sizeof head;
  const int rc = inflate(&z, Z_SYNC_FLUSH);
  const std::size_t made = sizeof head - z.avail_out;
  inflateEnd(&z);
  if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return false;
  std::size_t at = 0;
  for (int which = 0; which < 2; ++which) {
    size = 0;
    for (int shift = 0;; shift += 7) {
      if (at == made || shift >= 64) return false;
      const unsigned char c = head[at++];
      size |= uint64_t{c & 0x7fu} << shift;
      if (!(c & 0x80)) break;
    }
  }
  return true;
}

bool rebuild_from_deltas(const ObjectStore::Pack& pack, const std::vector<DeltaLink>& links,
                         const DeltaBase& base, uint64_t want, ObjectBytes& out, uint64_t& size) {
  if (links.empty()) return false;
  DeltaStream stream;
  uint64_t base_size = 0;
  if (!stream.start(pack, links.front()) || !stream.size(base_size) || !stream.size(size)) {
    return false;
  }
  // Every byte of the delta's instructions adds at most a copy of its base: a larger size is a
  // corrupt header.
  const uint64_t stored = links.front().end - links.front().data_offset;
  uint64_t most = 0;
  if (!__builtin_mul_overflow(stored * 1032, std::max<uint64_t>(base_size, 1), &most) &&
      size > most) {
    return false;
  }
  const uint64_t keep = std::min(want, size);
  if (!out.allocate(keep)) return false;
  const std::size_t most_requests = std::max<std::size_t>(
      static_cast<std::size_t>(keep / (2 * sizeof(Request))), kFewestRequests);
  // The whole object is rebuilt only from streams read to their ends, as reading it in one go
  // would read them: a damaged one fails it, whatever bytes it held. A start is read as far as
  // it reaches.
  const bool whole = keep == size;
  std::vector<Request> requests{Request{0, keep, 0}};
  std::vector<Request> below;
  uint64_t object_size = size;
  for (const DeltaLink& link : links) {
    below.clear();
    if (!through_delta(stream, pack, link, requests, object_size, most_requests, whole, out, below,
                       base_size)) {
      return false;
    }
    requests.swap(below);
    object_size = base_size;
  }
  return from_base(pack, base, object_size, requests, whole, out);
}

}  // namespace quarn::analyzer
