#pragma once
// Which units of a file change together, and whether the file should be split: the units'
// commit sets are clustered by average linkage, the groups' independence decides the verdict,
// and the finding is written as a StructureReport with its summary and actions.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/entities.h"
#include "report/structure_records.h"

namespace quarn::analyzer {

// The units one commit's change touched, by name, in ascending byte order without repeats.
using TouchedUnits = std::vector<std::string>;

// The units of the file's HEAD version.
struct HeadUnits {
  // Line count of every unit name; when a name repeats, the later unit decides.
  std::map<std::string, uint32_t, std::less<>> lines;
  uint32_t count = 0;  // every unit, "(file header)" and repeated names included
};

HeadUnits head_units_of(const std::vector<Entity>& units);

// `commits` are the recorded commits, newest first; a commit's index is its position. Pure:
// reads nothing else and cannot fail.
report::StructureReport group_units(std::string_view path, const std::vector<TouchedUnits>& commits,
                                    const HeadUnits& head);

// The action line of a group under the split verdict; none without a suggested file.
std::optional<std::string> extract_action_text(const report::UnitGroup& group);

}  // namespace quarn::analyzer
