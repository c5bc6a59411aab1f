/*
 * Describes the structure report and its nested records as schemas, from which the shared
 * templates write the JSON text. A StructureReport holds groups and each group holds units, so
 * writing one report descends through all three schemas.
 */
#include "report/structure_records.h"

#include "report/record_json.h"

namespace quarn::report {

template <>
struct EnumWords<SplitVerdict> {
  // Refers to the array that word() uses, so JSON and other text show the same words. Its order
  // must follow the enumerators: keep has the value 1 and gives "keep".
  static constexpr auto& words = kSplitVerdictWords;
};

template <>
struct Schema<StructureUnit> {
  using R = StructureUnit;
  static constexpr std::string_view name = "StructureUnit";
  static constexpr auto members = std::make_tuple(Member<R, std::string>{"name", &R::name},
                                                  Member<R, uint32_t>{"changes", &R::changes},
                                                  Member<R, uint32_t>{"lines", &R::lines});
};

template <>
struct Schema<UnitGroup> {
  using R = UnitGroup;
  static constexpr std::string_view name = "UnitGroup";
  // The keys are spelled apart from the C++ members, so renaming a member leaves the JSON
  // unchanged. A group without a suggested file still has the key, with null.
  static constexpr auto members = std::make_tuple(
      Member<R, std::string>{"label", &R::label},
      Member<R, std::vector<StructureUnit>>{"entities", &R::entities},
      Member<R, uint32_t>{"changes", &R::changes}, Member<R, uint32_t>{"lines", &R::lines},
      Member<R, double>{"isolation", &R::isolation},
      Member<R, std::optional<std::string>>{"suggestedFile", &R::suggested_file});
};

template <>
struct Schema<StructureReport> {
  using R = StructureReport;
  static constexpr std::string_view name = "StructureReport";
  static constexpr auto members =
      std::make_tuple(Member<R, std::string>{"path", &R::path},
                      Member<R, uint32_t>{"commitsAnalyzed", &R::commits_analyzed},
                      Member<R, uint32_t>{"entitiesTracked", &R::entities_tracked},
                      Member<R, std::vector<UnitGroup>>{"groups", &R::groups},
                      Member<R, double>{"independence", &R::independence},
                      Member<R, SplitVerdict>{"verdict", &R::verdict},
                      Member<R, std::string>{"summary", &R::summary},
                      Member<R, std::vector<std::string>>{"actions", &R::actions});
};

// No indentation is asked for, so the text is compact.
std::string structure_report_to_json(const StructureReport& report) {
  return record_to_json(report);
}

}  // namespace quarn::report
