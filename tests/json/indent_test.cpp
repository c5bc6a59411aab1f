// Laying out compact text as the indented writer writes values: the same bytes, whatever the text
// holds and wherever it is cut into pieces.
#include "json/indent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/compact_sorted.h"
#include "json/read.h"
#include "json/value.h"
#include "random_json.h"

namespace quarn::json {
namespace {

std::string indented(std::string_view compact, std::size_t depth,
                     std::initializer_list<std::size_t> cuts = {}) {
  Indenter indenter(depth);
  std::string out;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    indenter.add(out, compact.substr(from, cut - from));
    from = cut;
  }
  indenter.add(out, compact.substr(from));
  return out;
}

TEST(Indenter, LaysOutAsTheIndentedWriterCutAnywhere) {
  const std::string compact =
      R"({"a":[],"b":{},"c":[1,{"d":"x\"}]{,:\\","e":[[]]}],"f":"\\\"","g":"\u0001\\u"})";
  const std::string expected = to_pretty_json(parse(compact).value());
  EXPECT_EQ(indented(compact, 0), expected);
  for (std::size_t cut = 0; cut <= compact.size(); ++cut) {
    for (std::size_t second = cut; second <= compact.size(); second += 7) {
      ASSERT_EQ(indented(compact, 0, {cut, second}), expected) << cut << " " << second;
    }
  }
  // One level deeper: every line but the first two spaces further in.
  std::string deeper = expected;
  for (std::size_t at = 0; (at = deeper.find('\n', at)) != std::string::npos; at += 3) {
    deeper.insert(at + 1, "  ");
  }
  EXPECT_EQ(indented(compact, 1), deeper);
}

TEST(Indenter, AgreesWithTheIndentedWriterOnGeneratedTexts) {
  test::RandomJson random(7);
  for (int i = 0; i < 300; ++i) {
    const std::string text = random.text();
    auto compact = to_compact_sorted(text);
    if (!compact) continue;
    const std::size_t cut =
        compact->empty() ? 0
                         : static_cast<std::size_t>(random.pick(static_cast<int>(compact->size())));
    EXPECT_EQ(indented(*compact, 0, {cut}), to_pretty_json(parse(text).value())) << text;
  }
}

// The size of a layout at any depth, known without laying the text out there: what gives the
// export's length before its first byte.
TEST(Indenter, TheLayoutSizeGivesTheLengthAtEveryDepth) {
  test::RandomJson random(11);
  std::vector<std::string> texts = {"[]",
                                    "{}",
                                    "null",
                                    R"("{[,:]}\"")",
                                    std::string(70000, '1'),
                                    R"({"a":[],"b":{},"c":[1,{"d":"x\"}]{,:\\","e":[[]]}]})"};
  for (int i = 0; i < 100; ++i) {
    if (auto compact = to_compact_sorted(random.text())) texts.push_back(std::move(*compact));
  }
  std::string many = "[";  // longer than a piece of the measure
  for (int i = 0; i < 5000; ++i) many += i ? R"(,{"k":[true,"x"]})" : R"({"k":[true,"x"]})";
  texts.push_back(many + "]");
  for (const std::string& compact : texts) {
    const LayoutSize size = layout_size(compact);
    for (std::size_t depth : {0, 1, 3, 7}) {
      EXPECT_EQ(size.at_depth(depth), indented(compact, depth).size())
          << depth << " " << compact.substr(0, 80);
    }
  }
}

}  // namespace
}  // namespace quarn::json
