#pragma once
// Member writers for hand-built compact objects (replies of commands and of the account client):
// each appends one member, with the separator the open object needs, to `w`.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/writer.h"

namespace quarn::report {

inline void write_string_field(json::Writer& w, std::string_view key, std::string_view v) {
  w.field_string(key, v);
}
inline void write_optional_string_field(json::Writer& w, std::string_view key,
                                        const std::optional<std::string>& v) {
  w.field(key, v);
}
inline void write_u32_field(json::Writer& w, std::string_view key, uint32_t v) {
  w.field_u64(key, v);
}
inline void write_bool_field(json::Writer& w, std::string_view key, bool v) {
  w.field_bool(key, v);
}

}  // namespace quarn::report
