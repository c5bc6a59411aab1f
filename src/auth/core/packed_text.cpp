/*
 * Keeps a text as separately deflated blocks, so one part can be read without unpacking the rest.
 * Appending cuts the input into pieces of at most kBlock bytes and stores each compressed, or as
 * it is where that gains nothing; unpacking adds one block's text to the caller's string.
 */
#include "auth/core/packed_text.h"

#include <libdeflate.h>

#include <memory>

namespace quarn::auth {

namespace {

struct FreeCompressor {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
struct FreeDecompressor {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// The fastest level: packing a block costs less than sending it.
constexpr int kLevel = 1;

}  // namespace

void PackedText::append(std::string_view text) {
  std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor(
      libdeflate_alloc_compressor(kLevel));
  // Rounds up: if kBlock were 100, 250 bytes would need (250 + 99) / 100 = 3 blocks.
  blocks_.reserve(blocks_.size() + (text.size() + kBlock - 1) / kBlock);
  size_ += text.size();
  for (std::size_t at = 0; at < text.size(); at += kBlock) {
    const std::string_view piece = text.substr(at, kBlock);
    Block block;
    block.size = piece.size();
    std::size_t n = 0;
    if (compressor) {
      block.packed.resize(libdeflate_deflate_compress_bound(compressor.get(), piece.size()));
      n = libdeflate_deflate_compress(compressor.get(), piece.data(), piece.size(),
                                      block.packed.data(), block.packed.size());
    }
    // n is 0 when there is no compressor or the output did not fit; the piece is then kept
    // unpacked.
    if (n == 0 || n >= piece.size()) {
      block.packed.assign(piece);
      block.raw = true;
    } else {
      block.packed.resize(n);
      block.packed.shrink_to_fit();
    }
    blocks_.push_back(std::move(block));
  }
}

bool PackedText::unpack(std::size_t i, std::string& out) const {
  const Block& block = blocks_.at(i);
  if (block.raw) {
    out += block.packed;
    return true;
  }
  std::unique_ptr<libdeflate_decompressor, FreeDecompressor> d(libdeflate_alloc_decompressor());
  if (!d) return false;
  const std::size_t start = out.size();
  out.resize(start + block.size);
  std::size_t n = 0;
  const libdeflate_result rc = libdeflate_deflate_decompress(
      d.get(), block.packed.data(), block.packed.size(), out.data() + start, block.size, &n);
  // Given a place for the actual size, libdeflate also accepts shorter output, so the length is
  // checked too. On failure the caller's earlier text stays intact.
  if (rc != LIBDEFLATE_SUCCESS || n != block.size) {
    out.resize(start);
    return false;
  }
  return true;
}

std::size_t PackedText::packed_size() const {
  std::size_t n = 0;
  for (const Block& b : blocks_) n += b.packed.size();
  return n;
}

}  // namespace quarn::auth
