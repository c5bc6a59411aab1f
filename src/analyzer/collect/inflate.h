#pragma once
// Inflation of the zlib streams objects are stored in. Each inflater owns its library state and
// serves one thread.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "analyzer/collect/object_cache.h"

struct libdeflate_decompressor;
struct z_stream_s;

namespace quarn::analyzer {

// Whole streams whose inflated size is known beforehand (pack entries), in one call.
class EntryInflater {
 public:
  EntryInflater();
  // Exactly `out_size` bytes from the stream at the start of `in` into `out`; what follows the
  // stream in `in` is ignored. False when the stream is corrupt or inflates to another size,
  // or when memory for `out_size` bytes cannot be had.
  bool inflate(const unsigned char* in, std::size_t in_size, std::size_t out_size,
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
  // The whole stream `in` inflated into `out`; false when it is corrupt or cut short.
  bool inflate(std::string_view in, std::string& out);

 private:
  std::unique_ptr<z_stream_s> stream_;
  bool ready_ = false;
};

}  // namespace quarn::analyzer
