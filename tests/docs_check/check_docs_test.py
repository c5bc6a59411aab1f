#!/usr/bin/python3
"""scripts/check-docs on small trees of its own: what it lets through and what it refuses."""
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parents[2] / "scripts" / "check-docs"

TREE = {
    "src/desktop/task_pool.h": "namespace q::desktop {\nstruct Runtime {\n"
                               "  int workers = 64;\n  int blocking = 512;\n};\n}\n",
    "src/desktop/dispatcher.cpp": "void run_and_answer() {}\nvoid dispatch() {}\n",
    "src/desktop/analysis_commands.cpp": "void analyze_repo() {}\n",
    "src/desktop/history_store.h": "#pragma once\nvoid save_scan();\n",
    "src/desktop/history_store.cpp": "// waits 30'000 ms, 4096 slots, 1 << 18 answers, 16 * 1024\n"
                                     "void save_scan() {}\nconstexpr auto kStack = 8u << 20;\n",
    "src/json/reader.h": "constexpr int kMaxDepth = 127;  // the 128th level is refused\n",
}

DOC = """# Architecture

A save waits at most 30 s and keeps 4,096 slots, 2^18 answers, 16 KiB and an 8 MiB stack
(`save_scan`, src/desktop/history_store.h). JSON is at most 127 levels deep
(src/json/reader.h). `Runtime::workers` (64) and `Runtime::blocking` (512), C++20 and UTF-8
(src/desktop/task_pool.h). `dispatch` is somewhere; so is `analyze_repo`.

| what | where |
|---|---|
| saves | `save_scan` (history_store.h) |

```
desktop  dispatcher.cpp            the command by its name; run_and_answer calls its body
                                   on Runtime::workers (desktop/task_pool.h)
         analysis_commands.cpp     analyze_repo: a job on Runtime::blocking
   │       └ run_and_answer: the answer, once
```
"""


def run(doc, tree=TREE):
    """check-docs on a tree of the given files; its exit code and standard error."""
    with tempfile.TemporaryDirectory() as root:
        for name, text in {"docs/ARCHITECTURE.md": doc, "CMakeLists.txt": "", **tree}.items():
            (Path(root) / name).parent.mkdir(parents=True, exist_ok=True)
            (Path(root) / name).write_text(text)
        done = subprocess.run([sys.executable, str(SCRIPT), root], capture_output=True, text=True)
        return done.returncode, done.stderr


class CheckDocs(unittest.TestCase):
    def test_true_facts_pass(self):
        self.assertEqual(run(DOC), (0, ""))

    def test_wrong_facts_fail_with_their_line(self):
        cases = {
            "a name moved into another file's row of a diagram": (
                ("analyze_repo: a job on Runtime::blocking",
                 "analyze_repo: a job on Runtime::blocking; run_and_answer"),
                "ARCHITECTURE.md:15: `run_and_answer` is in none of analysis_commands.cpp"),
            "a name on a diagram line that goes on below a file": (
                ("on Runtime::workers (desktop/task_pool.h)", "on analyze_repo (desktop/task_pool.h)"),
                "ARCHITECTURE.md:14: `analyze_repo` is in none of dispatcher.cpp, task_pool.h"),
            "no such member of the class named": (
                ("`Runtime::blocking` (512)", "`Runtime::heavy` (512)"),
                "ARCHITECTURE.md:5: `Runtime::heavy`: heavy is no member of Runtime"),
            "a number that is not in the file the sentence names": (
                ("at most 127 levels", "at most 999 levels"),
                "ARCHITECTURE.md:4: 999 is in none of reader.h"),
            "a number the file holds only as part of another word": (
                ("at most 127 levels", "at most 128 levels"), "128 is in none of reader.h"),
            "a number with a unit, scaled": (("30 s", "31 s"), "ARCHITECTURE.md:3: 31 s is in none"),
            "a name not in the file its table row names": (
                ("`save_scan` (history_store.h)", "`dispatch` (history_store.h)"),
                "ARCHITECTURE.md:10: `dispatch` is in none of history_store.cpp, history_store.h"),
            "a name in no source": (("`dispatch` is", "`dispatched` is"),
                                    "ARCHITECTURE.md:6: `dispatched` is no name in the sources"),
            "a path that is not there": (("src/json/reader.h", "src/json/writer.h"),
                                         "ARCHITECTURE.md:5: src/json/writer.h does not exist"),
            "a folder path to no file": (("(desktop/task_pool.h)", "(desktop/pool.h)"),
                                         "ARCHITECTURE.md:14: no file is at desktop/pool.h"),
            "a file name of no file": (("(history_store.h)", "(history.h)"),
                                       "ARCHITECTURE.md:10: no file is named history.h"),
        }
        for what, ((old, new), expected) in cases.items():
            with self.subTest(what):
                self.assertIn(old, DOC)
                code, errors = run(DOC.replace(old, new, 1))
                self.assertEqual(code, 1)
                self.assertIn(expected, errors)


if __name__ == "__main__":
    unittest.main()
