#!/usr/bin/python3
"""scripts/check-layers on small trees of its own: what it lets through and what it refuses."""
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parents[2] / "scripts" / "check-layers"

MAP = """# Architecture
| library | folders | may use | note |
|---|---|---|---|
| base | src/base | | |
| middle | src/middle | base | |
| top | src/top | middle | |
| top_tasks | src/top/tasks | base | one file of top's folder |
"""


def run(files, doc=MAP):
    """check-layers on a tree of the given files; its exit code and standard error."""
    with tempfile.TemporaryDirectory() as root:
        (Path(root) / "docs").mkdir()
        (Path(root) / "docs" / "ARCHITECTURE.md").write_text(doc)
        for name, text in files.items():
            (Path(root) / name).parent.mkdir(parents=True, exist_ok=True)
            (Path(root) / name).write_text(text)
        done = subprocess.run([sys.executable, str(SCRIPT), root], capture_output=True, text=True)
        return done.returncode, done.stderr


LAYERED = {
    "src/base/a.h": "#pragma once\n",
    "src/middle/b.h": '#include "base/a.h"\n',
    "src/top/c.cpp": '#include "middle/b.h"\n#include "base/a.h"\n#include <vector>\n',
    "src/top/tasks.cpp": '#include "base/a.h"\n',
    "app/ui/src/x.cpp": '#include "top/c.h"\n',
    "src/base/CMakeLists.txt": "add_library(base STATIC a.cpp)\n",
    "src/middle/CMakeLists.txt": "add_library(middle STATIC b.cpp)\n"
                                 "target_link_libraries(middle PUBLIC base PRIVATE Threads::Threads)\n",
    "src/top/CMakeLists.txt": "add_library(top_objects STATIC c.cpp)\n"
                              "target_link_libraries(top_objects\n  PUBLIC middle\n  base)\n"
                              "add_library(top_tasks STATIC tasks.cpp)\n"
                              "target_link_libraries(top_tasks PUBLIC base)\n",
}


class CheckLayers(unittest.TestCase):
    def test_uses_through_the_map_pass(self):
        self.assertEqual(run(LAYERED), (0, ""))

    def test_refusals(self):
        cases = {
            "an include below against the map": (
                {"src/base/a.cpp": '#include "middle/b.h"\n'},
                "src/base/a.cpp:1: base includes middle/b.h of middle"),
            "a file of its own row reaching its folder's library": (
                {"src/top/tasks.h": '#include "top/c.cpp"\n'},
                "src/top/tasks.h:1: top_tasks includes top/c.cpp of top"),
            "an include of no file": (
                {"src/top/d.cpp": '#include "top/missing.h"\n'},
                '"top/missing.h" is no file'),
            "a file in no row": ({"src/other/e.cpp": "\n"}, "src/other/e.cpp: in no library"),
            "an angle-bracket include against the map": (
                {"src/base/a.cpp": "#include <vector>\n#include <middle/b.h>\n"},
                "src/base/a.cpp:2: base includes middle/b.h of middle"),
            "an include that climbs out of its folder": (
                {"src/top/d.cpp": '#include "../base/a.h"\n'},
                'src/top/d.cpp:1: ../base/a.h climbs with ".."'),
            "a link against the map": (
                {"src/middle/CMakeLists.txt": "add_library(middle STATIC b.cpp)\n"
                                              "target_link_libraries(middle PUBLIC base top_tasks)\n"},
                "src/middle/CMakeLists.txt:2: middle links top_tasks of top_tasks, which the layer "
                "map does not let middle use"),
            "a link of a target named otherwise, by its folder's row": (
                {"src/base/CMakeLists.txt": "add_library(base_objects STATIC a.cpp)\n"
                                            "target_link_libraries(base_objects PRIVATE\n"
                                            "  # the top\n  top_objects)\n"},
                "src/base/CMakeLists.txt:2: base_objects (base) links top_objects of top"),
        }
        for what, (extra, expected) in cases.items():
            with self.subTest(what):
                code, errors = run({**LAYERED, **extra})
                self.assertEqual(code, 1)
                self.assertIn(expected, errors)

    def test_a_map_with_a_cycle_or_an_unknown_name_fails(self):
        for doc, expected in [
            (MAP.replace("| base | src/base | |", "| base | src/base | top |"),
             "a cycle: base -> top -> middle -> base"),
            (MAP.replace("| base | src/base | |", "| base | src/base | nothing |"),
             "base uses nothing, which has no row"),
            (MAP.replace("| library | folders |", "| lib | folders |"), "no layer map"),
        ]:
            with self.subTest(expected):
                code, errors = run(LAYERED, doc)
                self.assertEqual(code, 1)
                self.assertIn(expected, errors)


if __name__ == "__main__":
    unittest.main()
