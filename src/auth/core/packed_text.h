#pragma once
// A long text held compressed, in blocks that are read back one at a time: a stored report
// waiting for a slow reader costs a fraction of its size (a report's JSON packs about ten to one),
// and reading it back holds one block.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::auth {

class PackedText {
 public:
  PackedText() = default;
  // Packs `text` (fast DEFLATE, blocks of kBlock bytes).
  explicit PackedText(std::string_view text) { append(text); }
  // Packs `text` after what it holds, in blocks of its own.
  void append(std::string_view text);

  std::size_t blocks() const { return blocks_.size(); }
  // Appends the text of block `i` to `out`; false when it cannot be unpacked (no memory).
  [[nodiscard]] bool unpack(std::size_t i, std::string& out) const;
  // What the packed blocks hold.
  std::size_t packed_size() const;
  // The length of the text.
  std::size_t size() const { return size_; }

  static constexpr std::size_t kBlock = 256 * 1024;

 private:
  struct Block {
    std::string packed;
    std::size_t size = 0;  // of its text
    bool raw = false;      // kept as it is: it did not pack
  };
  std::vector<Block> blocks_;
  std::size_t size_ = 0;
};

}  // namespace quarn::auth
