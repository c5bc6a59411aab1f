#!/usr/bin/python3
"""scripts/check-layers on small trees of its own: what it lets through and what it refuses."""
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECKOUT = Path(__file__).resolve().parents[2]
SCRIPT = CHECKOUT / "scripts" / "check-layers"

MAP = """# Architecture
| library | folders | may use | namespace | note |
|---|---|---|---|---|
| base | src/base | | quarn | |
| middle | src/middle | base | quarn::middle | |
| top | src/top | middle, top_tasks | quarn::top | |
| top_tasks | src/top/tasks | base | quarn::top_tasks | a library in top's folder, which top uses |
"""

# The project's own way: every folder with a CMakeLists.txt is one unit, and the links are
# written out as CMake resolved them (cmake/QuarnLinkMap.cmake).
TOP = f"""cmake_minimum_required(VERSION 3.25)
project(tree CXX)
find_package(Threads REQUIRED)
foreach(top src bench)
  file(GLOB_RECURSE lists ${{top}}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(f IN LISTS lists)
    get_filename_component(dir ${{f}} DIRECTORY)
    add_subdirectory(${{dir}})
  endforeach()
endforeach()
include({CHECKOUT}/cmake/QuarnLinkMap.cmake)
quarn_write_link_map()
"""


def run(files, doc=MAP):
    """check-layers on a tree of the given files; its exit code and standard error."""
    with tempfile.TemporaryDirectory() as root:
        (Path(root) / "docs").mkdir()
        (Path(root) / "docs" / "ARCHITECTURE.md").write_text(doc)
        for name, text in {"CMakeLists.txt": TOP, **files}.items():
            (Path(root) / name).parent.mkdir(parents=True, exist_ok=True)
            (Path(root) / name).write_text(text)
        done = subprocess.run([sys.executable, str(SCRIPT), root], capture_output=True, text=True)
        return done.returncode, done.stderr


LAYERED = {
    "src/base/a.h": "#pragma once\nnamespace quarn {\nnamespace detail {}\n}  // namespace quarn\n",
    "src/base/a.cpp": '#include "base/a.h"\nnamespace quarn::helpers {\nnamespace {}\n}\n',
    "src/middle/b.h": '#include "base/a.h"\nnamespace quarn::middle::inline v1 {}\n',
    # What opens no namespace: an alias, a using-directive, comments, strings, characters,
    # preprocessor lines; braces of every other kind are counted.
    "src/middle/b.cpp": '#include "middle/b.h"\n'
                        'namespace quarn {\n'
                        'namespace middle {\n'
                        'namespace fs = std::filesystem;\n'
                        'using namespace quarn;\n'
                        '// namespace other {\n'
                        '/* namespace other { */\n'
                        'const char* a = "namespace other {";\n'
                        'const char* b = R"x(namespace other { )" )x";\n'
                        "char c = '{';\n"
                        "int n = 1'000;\n"
                        '#define OPEN namespace other {\n'
                        'struct S { void f() { if (n) { } } };\n'
                        'extern "C" { namespace detail {} }\n'
                        'namespace {\nnamespace detail {}\n}\n'
                        '}  // namespace middle\n'
                        '}  // namespace quarn\n',
    "src/top/c.cpp": '#include "middle/b.h"\n#include "base/a.h"\n#include <vector>\n',
    "src/top/tasks/t.cpp": '#include "base/a.h"\n',
    "app/ui/src/x.cpp": '#include "top/c.h"\n',
    "src/base/CMakeLists.txt": "add_library(base STATIC a.cpp)\n",
    "src/middle/CMakeLists.txt": "add_library(middle STATIC b.cpp)\n"
                                 "target_link_libraries(middle PUBLIC base PRIVATE Threads::Threads)\n",
    "src/top/CMakeLists.txt": "add_library(top_objects STATIC c.cpp)\n"
                              "target_link_libraries(top_objects\n  PUBLIC middle\n  top_tasks)\n",
    "src/top/tasks/CMakeLists.txt": "add_library(top_tasks STATIC t.cpp)\n"
                                    "target_link_libraries(top_tasks PUBLIC base)\n",
    # Tests and benchmarks are in no row: they may link anything.
    "bench/b/CMakeLists.txt": "add_executable(b_bench m.cpp)\n"
                              "target_link_libraries(b_bench PRIVATE top_objects base)\n",
    "bench/b/m.cpp": "int main() {}\n",
}


class CheckLayers(unittest.TestCase):
    def test_uses_through_the_map_pass(self):
        self.assertEqual(run(LAYERED), (0, ""))

    def test_refusals_name_file_and_line(self):
        # One tree holding every hole, each in a file of its own: one configuration for all.
        holes = {
            "src/base/below.cpp": '#include "middle/b.h"\n',
            "src/top/tasks/up.h": '#include "top/c.cpp"\n',
            "src/top/missing.cpp": '#include "top/missing.h"\n',
            "src/other/e.cpp": "\n",
            "src/base/angle.cpp": "#include <vector>\n#include <middle/b.h>\n",
            "src/top/climb.cpp": '#include "../base/a.h"\n',
            # Links against the map, however they are written: plainly, by a target named
            # otherwise (its folder's row), from another folder, through a generator expression,
            # through a variable, and handed on only.
            "src/middle/CMakeLists.txt": "add_library(middle STATIC b.cpp)\n"
                                         "target_link_libraries(middle PUBLIC base top_tasks)\n"
                                         "add_library(middle_more STATIC b.cpp)\n"
                                         "target_link_libraries(middle_more PRIVATE\n"
                                         "  $<BUILD_INTERFACE:top_objects>)\n",
            "src/base/CMakeLists.txt": "add_library(base_objects STATIC a.cpp)\n"
                                       "add_library(base STATIC a.cpp)\n"
                                       "target_link_libraries(base_objects PRIVATE\n"
                                       "  # the top\n  top_objects)\n",
            "bench/b/CMakeLists.txt": "add_executable(b_bench m.cpp)\n"
                                      "target_link_libraries(b_bench PRIVATE top_objects)\n"
                                      "\ntarget_link_libraries(top_tasks PRIVATE middle)\n",
            "src/top/tasks/CMakeLists.txt": "add_library(top_tasks STATIC t.cpp)\n"
                                            "set(tasks_uses top_objects)\n"
                                            "target_link_libraries(top_tasks PUBLIC base\n"
                                            "  ${tasks_uses})\n",
            "src/base/more/CMakeLists.txt": "add_library(base_more STATIC m.cpp)\n"
                                            "target_link_libraries(base_more INTERFACE\n"
                                            "  $<$<CONFIG:Release>:middle>)\n",
            "src/base/more/m.cpp": "\n",
            # Namespaces of other libraries, and ones of none.
            "src/top/tasks/other.cpp": "namespace quarn::top {\n}\n",
            "src/middle/loose.h": "// namespace quarn::middle {\nnamespace detail {\n}\n",
            "src/middle/nested.cpp": "namespace quarn {\nnamespace middle {}\n\n"
                                     "namespace helpers {\n}\nvoid stray();\n}\n",
            "src/base/above.cpp": 'namespace quarn { extern "C" {\nnamespace top::detail {}\n} }\n',
        }
        code, errors = run({**LAYERED, **holes})
        self.assertEqual(code, 1)
        for expected in [
            "src/base/below.cpp:1: base includes middle/b.h of middle",
            "src/top/tasks/up.h:1: top_tasks includes top/c.cpp of top",
            'src/top/missing.cpp:1: "top/missing.h" is no file',
            "src/other/e.cpp: in no library",
            "src/base/angle.cpp:2: base includes middle/b.h of middle",
            'src/top/climb.cpp:1: ../base/a.h climbs with ".."',
            "src/middle/CMakeLists.txt:2: middle links top_tasks, which the layer map does not "
            "let middle use",
            "src/base/CMakeLists.txt:3: base_objects (base) links top_objects of top",
            "src/middle/CMakeLists.txt:4: middle_more (middle) links top_objects of top",
            "bench/b/CMakeLists.txt:4: top_tasks links middle",
            "src/top/tasks/CMakeLists.txt:3: top_tasks links top_objects of top",
            "src/base/more/CMakeLists.txt:2: base_more (base) hands on (to what links it) middle",
            "src/top/tasks/other.cpp:1: top_tasks opens namespace quarn::top (the namespace of "
            "top): a file of top_tasks writes in quarn::top_tasks or a namespace nested in it",
            "src/middle/loose.h:2: middle opens namespace detail: a file of middle writes in "
            "quarn::middle",
            "src/middle/nested.cpp:6: middle writes directly in namespace quarn (the namespace of "
            "base)",
            "src/middle/nested.cpp:4: middle opens namespace quarn::helpers (the namespace of base)",
            "src/base/above.cpp:2: base opens namespace quarn::top::detail (the namespace of top)",
        ]:
            self.assertIn(expected, errors)
        self.assertNotIn("b_bench", errors)
        self.assertNotIn("links base,", errors)

    def test_a_wrong_map_fails(self):
        for doc, expected in [
            (MAP.replace("| base | src/base | |", "| base | src/base | top |"),
             "a cycle: base -> top -> middle -> base"),
            (MAP.replace("| base | src/base | |", "| base | src/base | nothing |"),
             "base uses nothing, which has no row"),
            (MAP.replace("| library | folders |", "| lib | folders |"), "no layer map"),
            (MAP.replace("| middle | src/middle | base | quarn::middle |",
                         "| middle | src/middle | base | |"),
             "a layer-map row names one namespace"),
            (MAP.replace("| quarn::middle |", "| quarn::middle, quarn::more |"),
             "a layer-map row names one namespace"),
            (MAP.replace("| quarn::top_tasks |", "| quarn::middle |"),
             "middle and top_tasks both name namespace quarn::middle"),
            (MAP.replace("| src/base |", "| src/basis |"), "base's folder src/basis does not exist"),
            (MAP.replace("| top | src/top | middle, top_tasks |", "| top | src/top | middle |"),
             "top_tasks's folder src/top/tasks lies in top's, which may not use it"),
        ]:
            with self.subTest(expected):
                code, errors = run(LAYERED, doc)
                self.assertEqual(code, 1)
                self.assertIn(expected, errors)


if __name__ == "__main__":
    unittest.main()
