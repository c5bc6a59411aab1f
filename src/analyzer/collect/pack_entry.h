#pragma once
// The header of one entry of a pack file: what it holds, how large it is inflated and, for a
// delta, where its base lies. Everything in it comes from a file the engine does not control:
// a size is believed only as far as the entry's compressed bytes can hold it, and a buffer for
// it is allocated without letting a failure end the program.
#include <cstddef>
#include <cstdint>
#include <string>

namespace quarn::analyzer {

// The kinds of pack entries, as the pack format numbers them.
enum class PackKind : int {
  commit = 1,
  tree = 2,
  blob = 3,
  tag = 4,
  offset_delta = 6,
  id_delta = 7,
};

struct PackEntryHeader {
  PackKind kind = PackKind::commit;
  uint64_t size = 0;         // inflated size: of the object, or of the delta
  uint64_t data_offset = 0;  // where its compressed data starts
  uint64_t base_offset = 0;  // an offset delta's base: where that entry starts
  // An id delta's base: the id's 20 bytes, inside the bytes the header was decoded from.
  const unsigned char* base_id = nullptr;

  bool is_delta() const { return kind == PackKind::offset_delta || kind == PackKind::id_delta; }
};

// The entry that starts at `offset`, from the `got` bytes read there. False when they do not
// hold a whole header or it is malformed: an unknown kind, a size beyond 64 bits, a base before
// the start of the pack.
bool decode_pack_entry_header(const unsigned char* bytes, std::size_t got, uint64_t offset,
                              PackEntryHeader& out);

// Whether `size` bytes can come out of a zlib stream of `compressed` bytes. Deflate turns a
// byte into at most 1032: a size beyond that is a corrupt header, however much memory there is.
bool inflated_size_fits(uint64_t size, uint64_t compressed);

// `out` resized to `size` bytes; false, with `out` unchanged, when that much memory cannot be
// had. For sizes read from a file, which a corrupt one may set to anything.
bool resize_for(std::string& out, uint64_t size);

}  // namespace quarn::analyzer
