#pragma once
// Inflation of the zlib streams objects are stored in. Each inflater owns its library state and
// serves one thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "analyzer/collect/object_cache.h"

struct libdeflate_decompressor;
struct z_stream_s;

namespace quarn::analyzer {

// What became of inflating a whole stream: only what the stored bytes themselves decide is
// damage; memory that cannot be had is not.
enum class Inflated { whole, cut_short, corrupt, no_memory };

// Whole streams whose inflated size is known beforehand (pack entries), in one call.
class EntryInflater {
 public:
  EntryInflater();
  // Exactly `out_size` bytes from the stream at the start of `in` into `out`; what follows the
  // stream in `in` is ignored. Corrupt when the stream is, or inflates to another size.
  Inflated inflate(const unsigned char* in, std::size_t in_size, std::size_t out_size,
                   ObjectBytes& out);

 private:
  struct Free {
    void operator()(libdeflate_decompressor* d) const;
  };
  std::unique_ptr<libdeflate_decompressor, Free> decompressor_;
};

// Streams whose inflated length only the stream itself tells (loose objects).
class StreamInflater {
 public:
  StreamInflater();
  ~StreamInflater();
  StreamInflater(const StreamInflater&) = delete;
  StreamInflater& operator=(const StreamInflater&) = delete;
  // The whole stream `in` inflated into `out`, or why not.
  Inflated inflate(std::string_view in, std::string& out);

 private:
  std::unique_ptr<z_stream_s> stream_;
  bool ready_ = false;
};

// A stream stored in a file, read in bounded pieces and inflated only as far as asked: the start
// of a large object costs only its start, and the whole costs no copy of its stored bytes.
class PieceInflater {
 public:
  PieceInflater();
  ~PieceInflater();
  PieceInflater(const PieceInflater&) = delete;
  PieceInflater& operator=(const PieceInflater&) = delete;
  // Starts on the stream stored in `fd` from `offset` up to `end`; false when it cannot.
  bool start(int fd, uint64_t offset, uint64_t end);
  // Up to `room` more bytes of the stream into `out`; `made` says how many. False when the
  // stream is corrupt, cut short or cannot be read.
  bool inflate(char* out, std::size_t room, std::size_t& made);
  // The stream has ended: nothing follows the bytes made so far.
  bool ended() const { return ended_; }
  // The last inflate failed because the stored bytes ended before the stream did.
  bool cut_short() const { return cut_short_; }

 private:
  static constexpr std::size_t kPieceBytes = std::size_t{64} << 10;
  std::unique_ptr<z_stream_s> stream_;
  std::unique_ptr<unsigned char[]> piece_;
  bool ready_ = false;
  bool ended_ = false;
  bool cut_short_ = false;
  int fd_ = -1;
  uint64_t at_ = 0;
  uint64_t end_ = 0;
};

}  // namespace quarn::analyzer
