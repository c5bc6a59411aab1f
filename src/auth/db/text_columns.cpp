#include "auth/db/text_columns.h"

#include "common/utf8.h"

namespace quarn::auth {

bool fits(const TextColumn& column, std::string_view text) {
  // Every character takes at least one byte: most texts need no count.
  return text.size() <= column.width || count_scalars(text) <= column.width;
}

}  // namespace quarn::auth
