#include "json/array_elements.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quarn::json {
namespace {

TEST(ArrayElementTexts, SplitsAtTopLevelCommasWhateverTheElementsHold) {
  using Texts = std::vector<std::string_view>;
  const struct {
    std::string text;
    std::optional<Texts> elements;
  } cases[] = {
      {"[]", Texts{}},
      {" \n[ 1 , {\"a\": [2, 3]} ,\"x\" ]", Texts{"1", "{\"a\": [2, 3]}", "\"x\""}},
      // Commas and brackets inside strings, escaped quotes included, do not split.
      {R"([{"p": "a,b]}"}, {"q": "say \"],\""}])",
       Texts{R"({"p": "a,b]}"})", R"({"q": "say \"],\""})"}},
      // An element that is not JSON, or not UTF-8, is handed over as it stands.
      {"[{\"p\": \"caf\xE9\"}, {broken, [1]}, 2]",
       Texts{"{\"p\": \"caf\xE9\"}", "{broken, [1]}", "2"}},
      // Cut off inside the array: the unfinished element comes last.
      {"[1, {\"a\": 2}, {\"b\":", Texts{"1", "{\"a\": 2}", "{\"b\":"}},
      {"[1,,2]", Texts{"1", "2"}},
      {"[1] trailing", Texts{"1"}},
      {"{\"a\": 1}", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(array_element_texts(c.text), c.elements) << c.text;
}

}  // namespace
}  // namespace quarn::json
