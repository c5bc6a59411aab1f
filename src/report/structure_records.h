#pragma once
// The result of splitting one file by how its units change together, and its JSON text.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::report {

enum class SplitVerdict : uint8_t { split, keep, inconclusive };

inline constexpr std::array<std::string_view, 3> kSplitVerdictWords{"split", "keep",
                                                                    "inconclusive"};
inline std::string_view word(SplitVerdict verdict) {
  return kSplitVerdictWords[static_cast<size_t>(verdict)];
}

struct StructureUnit {
  std::string name;
  uint32_t changes = 0;
  uint32_t lines = 0;

  bool operator==(const StructureUnit&) const = default;
};

struct UnitGroup {
  std::string label;
  std::vector<StructureUnit> entities;  // most changes first; never empty
  uint32_t changes = 0;
  uint32_t lines = 0;
  double isolation = 0.0;
  std::optional<std::string> suggested_file;

  bool operator==(const UnitGroup&) const = default;
};

struct StructureReport {
  std::string path;
  uint32_t commits_analyzed = 0;
  uint32_t entities_tracked = 0;
  std::vector<UnitGroup> groups;  // at most 5, most changes first
  double independence = 0.0;
  SplitVerdict verdict = SplitVerdict::inconclusive;
  std::string summary;
  std::vector<std::string> actions;

  bool operator==(const StructureReport&) const = default;
};

// Compact JSON text, members in field order.
std::string structure_report_to_json(const StructureReport& report);

}  // namespace quarn::report
