#pragma once
// A small JSON record for the reader tests: {"name": text, "count": u32}.
#include <array>
#include <cstdint>
#include <string>

#include "json/deserializer.h"

namespace quarn::test {

struct Item {
  std::string name;
  uint32_t count = 0;
};

inline bool read_item(json::Deserializer& d, Item& item) {
  static constexpr std::array<json::FieldSpec, 2> kFields{{{"name"}, {"count"}}};
  return d.read_struct(json::StructSpec{"Item", kFields},
                       [&](json::Deserializer& f, std::size_t i) {
                         return i == 0 ? f.read_string(item.name) : f.read_u32(item.count);
                       });
}

}  // namespace quarn::test
