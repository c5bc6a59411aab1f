#pragma once
#include <cstddef>
#include <string>

namespace quarn::json {

// A failure of reading JSON. Errors found in text carry the line (from 1) and the column (bytes
// from the start of that line) of the last byte read; errors found in a parsed Value carry none.
struct Error {
  std::string message;
  std::size_t line = 0;  // 0: no position
  std::size_t column = 0;

  bool has_position() const { return line != 0; }
  // "{message} at line {L} column {C}", or the message alone when there is no position.
  std::string text() const;

  friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace quarn::json
