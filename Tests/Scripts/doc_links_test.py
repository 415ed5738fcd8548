#!/usr/bin/env python3
"""The documents' check against small trees: each kind of broken link is named by file and line,
the README's first screen must name both commands, and what is no link of ours passes."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check_doc_links.py")

README_HEAD = "# P\n\n```\nscripts/run\nscripts/test\n```\n"
HARNESS = "# The harness\n\n## render\n\n## `editor --headless`\n\n## Options\n\n## Options\n"


def run_check(files):
    """Runs the check on a tree of {relative path: text} (a path ending in / is a folder)."""
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            path = os.path.join(root, rel)
            if rel.endswith("/"):
                os.makedirs(path, exist_ok=True)
                continue
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


class DocLinks(unittest.TestCase):
    def test_links_that_resolve_pass(self):
        code, out = run_check({
            "README.md": README_HEAD + "See [the harness](docs/harness.md), [render](docs/harness.md#render),\n"
                         "[the editor](docs/harness.md#editor---headless), [options](docs/harness.md#options-1),\n"
                         "[a folder](Host/), [a source](Host/Main.cpp#L3), [up](#p),\n"
                         "[a ref][r] and <img src=\"docs/pic.png\">.\n\n[r]: docs/harness.md\n",
            "docs/harness.md": HARNESS + "Back to [the README](../README.md) and [the web](https://example.org/x.md).\n"
                               "[mail](mailto:a@b.c) [same page](#render)\n",
            "docs/pic.png": "",
            "Host/Main.cpp": "",
        })
        self.assertEqual(code, 0, out)
        self.assertIn("2 document(s)", out)

    def test_each_broken_link_is_named_with_file_and_line(self):
        cases = [
            ("README.md", README_HEAD + "[gone](docs/gone.md)\n", "README.md:7: docs/gone.md: no such file"),
            ("README.md", README_HEAD + "x\n![pic](docs/none.png)\n", "README.md:8: docs/none.png: no such file"),
            ("README.md", README_HEAD + "[s](docs/harness.md#validate)\n",
             "README.md:7: docs/harness.md#validate: no heading with the anchor #validate"),
            ("README.md", README_HEAD + "[x][r]\n\n[r]: docs/old.md\n", "README.md:9: docs/old.md: no such file"),
            ("README.md", README_HEAD + "<a href=\"docs/a.md\">a</a>\n", "README.md:7: docs/a.md: no such file"),
            ("README.md", README_HEAD + "[abs](/work/main/Host/)\n", "an absolute path"),
            ("docs/harness.md", HARNESS + "[up](README.md)\n", "docs/harness.md:10: README.md: no such file"),
            ("docs/harness.md", HARNESS + "[here](#nowhere)\n", "docs/harness.md:10: #nowhere: no heading"),
            ("docs/deep/more.md", "[h](../harness.md#render) [bad](../../docs/nope.md)\n",
             "docs/deep/more.md:1: ../../docs/nope.md: no such file"),
        ]
        for path, text, words in cases:
            with self.subTest(path=path, text=text):
                files = {"README.md": README_HEAD, "docs/harness.md": HARNESS}
                files[path] = text
                code, out = run_check(files)
                self.assertEqual(code, 1, out)
                self.assertIn(words, out)
                self.assertIn("1 problem(s)", out)

    def test_links_in_code_are_text(self):
        code, out = run_check({
            "README.md": README_HEAD + "`[a](missing.md)` and ``[b](gone.md) ` ``\n\n"
                         "```\n[c](nowhere.md)\n```\n~~~~\n```\n[d](none.md)\n~~~~\n",
        })
        self.assertEqual(code, 0, out)

    def test_the_first_screen_names_both_commands(self):
        filler = "".join(f"line {n}\n" for n in range(30))
        cases = [
            ("# P\nscripts/test\n" + filler + "scripts/run\n", ["scripts/run is not in the first 25 lines"]),
            ("# P\nscripts/run\n" + filler + "scripts/test\n", ["scripts/test is not in the first 25 lines"]),
            ("# P\n" + filler + "scripts/run scripts/test\n",
             ["scripts/run is not in the first 25 lines", "scripts/test is not in the first 25 lines"]),
        ]
        for readme, messages in cases:
            with self.subTest(messages=messages):
                code, out = run_check({"README.md": readme})
                self.assertEqual(code, 1, out)
                for message in messages:
                    self.assertIn(message, out)

    def test_a_missing_readme_fails(self):
        code, out = run_check({"docs/harness.md": HARNESS})
        self.assertEqual(code, 1, out)
        self.assertIn("README.md: missing", out)


if __name__ == "__main__":
    unittest.main()
