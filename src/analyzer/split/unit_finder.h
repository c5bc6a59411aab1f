#pragma once
// The units of many versions of one file. Whether a line heads a unit, and its name, depend on
// that line alone, and the versions of a file share nearly all their lines: so each distinct
// line is matched once, and a version costs little more than cutting it into lines.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analyzer/entities.h"
#include "analyzer/language.h"

namespace quarn::analyzer {

class UnitFinder {
 public:
  explicit UnitFinder(std::string_view path);

  // What extract_entities(path, text) gives.
  std::vector<Entity> units(std::string_view text);

 private:
  struct Head {
    bool heads = false;
    std::string name;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  const Head& head_of(std::string_view line);

  Language language_;
  std::unordered_map<std::string, Head, Hash, std::equal_to<>> heads_;
};

}  // namespace quarn::analyzer
