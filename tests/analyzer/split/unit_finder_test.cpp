#include "analyzer/split/unit_finder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzer/entities.h"

namespace quarn::analyzer {
namespace {

// One finder reads every version of a path in turn: what it remembers of earlier versions must
// never change the units of a later one.
TEST(UnitFinder, GivesWhatExtractionGivesVersionAfterVersion) {
  struct Case {
    std::string path;
    std::vector<std::string> versions;
  };
  const std::vector<Case> cases{
      {"a.py",
       {"import os\n\ndef first():\n    return 1\n\nclass Second:\n    def third(self):\n"
        "        pass\n",
        // The same head lines elsewhere, a head on line 1 (no file header), no final newline.
        "def first():\n    return 1\nclass Second:\n    pass\nimport os\ndef third(self):\n  pass",
        "", "\n\n", "x = 1\n"}},
      {"src/b.c",
       {"#include <stdio.h>\r\nint main(void) {\r\n  if (x) {\r\n    return 0;\r\n  }\r\n}\r\n",
        "static int helper(int a) {\n  return a;\n}\nint main(void) {\n  return helper(1);\n}\n",
        // A line that is not UTF-8 heads nothing, whatever it holds.
        "int bad\xff(void) {\n}\nint good(void) {\n}\n", "while (x) {\n}\nfor (;;) {\n}\n"}},
      {"web/c.js",
       {"export function one() {}\nconst two = () => 2;\nclass Three {}\n",
        "class Three {}\nexport function one() {}\n"}},
      {"Makefile", {"all:\n\tcc -o x x.c\n", "def not_python():\n    pass\n"}},
  };
  std::size_t with_units = 0;
  for (const Case& c : cases) {
    UnitFinder finder(c.path);
    for (std::size_t v = 0; v < c.versions.size(); ++v) {
      SCOPED_TRACE(c.path + " version " + std::to_string(v));
      EXPECT_EQ(finder.units(c.versions[v]), extract_entities(c.path, c.versions[v]));
      with_units += extract_entities(c.path, c.versions[v]).empty() ? 0 : 1;
    }
    // Again in reverse order, everything now remembered.
    for (std::size_t v = c.versions.size(); v-- > 0;) {
      SCOPED_TRACE(c.path + " again, version " + std::to_string(v));
      EXPECT_EQ(finder.units(c.versions[v]), extract_entities(c.path, c.versions[v]));
    }
  }
  EXPECT_GE(with_units, 7u);  // the cases do hold units
}

}  // namespace
}  // namespace quarn::analyzer
