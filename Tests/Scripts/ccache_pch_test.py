#!/usr/bin/env python3
"""ccache and precompiled headers as the build sets them up (cmake/Halmira.cmake): a small
project whose program prints a value from a header in its precompiled header, built through
ccache with the project's own settings, in a cache of its own, its build folder inside its source
folder as build/ is in the project. A rebuild after the header changes prints the new value (no
stale .gch or object), one after the change is undone prints the old value again, and a clean
rebuild gets its .gch from the cache and still prints what the header says.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
CCACHE = shutil.which("ccache")
COMPILER = shutil.which("g++")

PROJECT = textwrap.dedent("""\
    cmake_minimum_required(VERSION 3.25)
    project(PchCheck CXX)
    set(CMAKE_CXX_STANDARD 20)
    find_program(HALMIRA_CCACHE ccache)
    include({root}/cmake/Halmira.cmake)
    add_executable(probe main.cpp other.cpp)
    target_precompile_headers(probe PRIVATE <cstring> "${{CMAKE_SOURCE_DIR}}/value.h")
    halmira_cache_with_pch(probe)
    """)

MAIN = '#include <cstdio>\nint other();\nint main() { std::printf("%d %d\\n", kValue, other()); }\n'
# A light standard header beside ours: the check is about the cache, and precompiling <string>
# took most of its time.
OTHER = "int other() { return int(std::strlen(\"abc\")); }\n"

def header(value):
    return f"constexpr int kValue = {value};\n"


@unittest.skipUnless(CCACHE and COMPILER and shutil.which("ninja"), "needs ccache, g++ and ninja")
class CcachePch(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="ccache-pch-")
        self.source = os.path.join(self.dir, "src")
        os.makedirs(self.source)
        self.write("CMakeLists.txt", PROJECT.format(root=ROOT))
        self.write("main.cpp", MAIN)
        self.write("other.cpp", OTHER)
        self.write("value.h", header(1))
        self.env = dict(os.environ, CCACHE_DIR=os.path.join(self.dir, "cache"))
        for key in ("CCACHE_DISABLE", "CCACHE_SLOPPINESS", "CCACHE_RECACHE", "CCACHE_BASEDIR"):
            self.env.pop(key, None)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def write(self, name, text):
        """Writes a source file as an edit made before the next build starts: ccache does not
        cache a compile that read a file changed in the second it started."""
        with open(os.path.join(self.source, name), "w") as f:
            f.write(text)
        time.sleep(1.1)

    def run_cmd(self, args):
        done = subprocess.run(args, capture_output=True, text=True, env=self.env)
        self.assertEqual(done.returncode, 0, " ".join(args) + "\n" + done.stdout + done.stderr)
        return done.stdout

    def build(self):
        """Configures (once) and builds; the program's first printed value."""
        build = os.path.join(self.source, "build")
        if not os.path.exists(build):
            self.run_cmd(["cmake", "-S", self.source, "-B", build, "-G", "Ninja",
                          f"-DCMAKE_CXX_COMPILER={COMPILER}"])
        # Two jobs: the project is three units, and the suites run beside this test.
        self.run_cmd(["cmake", "--build", build, "-j", "2"])
        return int(self.run_cmd([os.path.join(build, "probe")]).split()[0])

    def stats(self):
        out = self.run_cmd([CCACHE, "--print-stats"])
        return dict(line.split("\t", 1) for line in out.splitlines() if "\t" in line)

    def hits(self):
        stats = self.stats()
        return sum(int(stats.get(k, 0)) for k in ("direct_cache_hit", "preprocessed_cache_hit"))

    def test_a_header_change_is_compiled_and_a_clean_rebuild_is_served_what_the_header_says(self):
        self.assertEqual(self.build(), 1)
        self.write("value.h", header(2))
        self.assertEqual(self.build(), 2)
        self.write("value.h", header(1))
        self.assertEqual(self.build(), 1)
        # A clean rebuild: the .gch of the header as it is now comes from the cache.
        shutil.rmtree(os.path.join(self.source, "build"))
        before = self.hits()
        self.assertEqual(self.build(), 1)
        self.assertGreater(self.hits(), before)
        self.write("value.h", header(3))
        shutil.rmtree(os.path.join(self.source, "build"))
        self.assertEqual(self.build(), 3)


if __name__ == "__main__":
    unittest.main()
