#include "auth/db/text_columns.h"

#include "common/utf8.h"

namespace quarn::db {

bool fits(const TextColumn& column, std::string_view text) {
  // Every character takes at least one byte: most texts need no count.
  return text.size() <= column.width || count_scalars(text) <= column.width;
}

std::string cut_to_fit(const TextColumn& column, std::string_view text) {
  if (!is_valid_utf8(text)) return cut_to_fit(column, utf8_lossy(text));
  if (fits(column, text)) return std::string(text);
  std::size_t end = 0;
  for (std::size_t i = 0; i < column.width; ++i) decode_utf8(text, end);
  return std::string(text.substr(0, end));
}

}  // namespace quarn::db
