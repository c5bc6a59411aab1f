/*
 * Inflates zlib streams in three ways, by what is known beforehand. When the exact size is given,
 * one libdeflate call does the whole stream. For a stream in memory of unknown size, zlib fills a
 * string that grows as needed. For a stream in a file, start sets the byte range and each inflate
 * call goes on where the last one stopped. Both zlib classes reset their state for each stream, so
 * one object can serve several in turn.
 */
#include "analyzer/collect/inflate.h"

#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <climits>

#include "analyzer/collect/pack_entry.h"

namespace quarn::analyzer {

void EntryInflater::Free::operator()(libdeflate_decompressor* d) const {
  libdeflate_free_decompressor(d);
}

EntryInflater::EntryInflater() : decompressor_(libdeflate_alloc_decompressor()) {}

Inflated EntryInflater::inflate(const unsigned char* in, std::size_t in_size, std::size_t out_size,
                                ObjectBytes& out) {
  // A decompressor the constructor could not get is reported here, as no_memory.
  if (!decompressor_ || !out.allocate(out_size)) return Inflated::no_memory;
  std::size_t used = 0;
  std::size_t made = 0;
  const libdeflate_result rc = libdeflate_zlib_decompress_ex(decompressor_.get(), in, in_size,
                                                             out.data(), out_size, &used, &made);
  // libdeflate also reports success when the stream makes fewer bytes than the room given, so the
  // count is compared too.
  return rc == LIBDEFLATE_SUCCESS && made == out_size ? Inflated::whole : Inflated::corrupt;
}

StreamInflater::StreamInflater() : stream_(std::make_unique<z_stream>()) {
  ready_ = inflateInit(stream_.get()) == Z_OK;
}

StreamInflater::~StreamInflater() {
  if (ready_) inflateEnd(stream_.get());
}

Inflated StreamInflater::inflate(std::string_view in, std::string& out) {
  z_stream* z = stream_.get();
  if (!ready_ || inflateReset(z) != Z_OK) return Inflated::no_memory;
  // Starts at four times the input but at least 256: 10 stored bytes get 256, 1000 get 4000.
  if (!resize_for(out,
                  std::max<std::size_t>(std::min<std::size_t>(in.size(), UINT_MAX) * 4, 256))) {
    return Inflated::no_memory;
  }
  std::size_t fed = 0;
  std::size_t produced = 0;
  for (;;) {
    // zlib counts in 32 bits: a larger stream is fed in turns.
    if (z->avail_in == 0 && fed < in.size()) {
      const std::size_t n = std::min<std::size_t>(in.size() - fed, UINT_MAX);
      z->next_in = reinterpret_cast<unsigned char*>(const_cast<char*>(in.data() + fed));
      z->avail_in = static_cast<uInt>(n);
      fed += n;
    }
    if (produced == out.size() && !resize_for(out, uint64_t{out.size()} * 2)) {
      return Inflated::no_memory;
    }
    z->next_out = reinterpret_cast<unsigned char*>(out.data() + produced);
    const auto room = static_cast<uInt>(std::min<std::size_t>(out.size() - produced, UINT_MAX));
    z->avail_out = room;
    const int rc = ::inflate(z, Z_NO_FLUSH);
    produced += room - z->avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc == Z_MEM_ERROR) return Inflated::no_memory;
    if (rc != Z_OK && rc != Z_BUF_ERROR) return Inflated::corrupt;
    // Room left over with all input used means zlib holds nothing back and still wants bytes. A
    // full buffer proves nothing, so the loop then doubles it and asks again.
    if (z->avail_out != 0 && z->avail_in == 0 && fed == in.size()) return Inflated::cut_short;
  }
  out.resize(produced);
  return Inflated::whole;
}

PieceInflater::PieceInflater()
    : stream_(std::make_unique<z_stream>()), piece_(new unsigned char[kPieceBytes]) {
  ready_ = inflateInit(stream_.get()) == Z_OK;
}

PieceInflater::~PieceInflater() {
  if (ready_) inflateEnd(stream_.get());
}

bool PieceInflater::start(int fd, uint64_t offset, uint64_t end) {
  if (!ready_ || inflateReset(stream_.get()) != Z_OK) return false;
  // With no input pending, the first inflate reads from `offset`, and leftovers of an earlier
  // stream are dropped.
  stream_->next_in = piece_.get();
  stream_->avail_in = 0;
  fd_ = fd;
  at_ = offset;
  end_ = end;
  ended_ = false;
  cut_short_ = false;
  return true;
}

bool PieceInflater::inflate(char* out, std::size_t room, std::size_t& made) {
  z_stream* z = stream_.get();
  made = 0;
  // Ends with true and `made` below `room` only when the stream has ended; later calls then make 0
  // bytes.
  while (made < room && !ended_) {
    if (z->avail_in == 0) {
      if (at_ >= end_) {
        cut_short_ = true;
        return false;
      }
      const auto want = static_cast<std::size_t>(std::min<uint64_t>(kPieceBytes, end_ - at_));
      const ssize_t got = pread(fd_, piece_.get(), want, static_cast<off_t>(at_));
      // A failed read, or a file that ends before `end_`, returns false without setting
      // `cut_short_`.
      if (got <= 0) return false;
      at_ += static_cast<uint64_t>(got);
      z->next_in = piece_.get();
      z->avail_in = static_cast<uInt>(got);
    }
    // zlib counts in 32 bits: a larger room is filled in turns.
    const auto step = static_cast<uInt>(std::min<std::size_t>(room - made, UINT_MAX));
    z->next_out = reinterpret_cast<unsigned char*>(out + made);
    z->avail_out = step;
    const int rc = ::inflate(z, Z_NO_FLUSH);
    made += step - z->avail_out;
    if (rc == Z_STREAM_END) {
      ended_ = true;
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      return false;
    }
  }
  return true;
}

}  // namespace quarn::analyzer
