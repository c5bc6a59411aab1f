/*
 * Joins an error's message and position into one line of text.
 */
#include "json/error.h"

namespace quarn::json {

std::string Error::text() const {
  if (!has_position()) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace quarn::json
