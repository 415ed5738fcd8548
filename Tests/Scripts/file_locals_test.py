#!/usr/bin/env python3
"""The batch check against small batches: each way one unit of a batch can change another's
meaning is named, and the shapes that cannot (names in a test unit's own namespace, a macro
undefined again, members and locals of the same name) pass."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check_file_locals.py")


def run_check(batches):
    """Runs the check on a build tree with the given batches, each a list of unit texts."""
    with tempfile.TemporaryDirectory() as root:
        folder = os.path.join(root, "lib.batches")
        os.makedirs(folder)
        for b, units in enumerate(batches):
            lines = []
            for u, text in enumerate(units):
                name = f"Unit{b}_{u}.cpp"
                with open(os.path.join(root, name), "w") as f:
                    f.write(text)
                lines.append(f'#include "../{name}"\n#undef KEL_SOURCE\n')
            with open(os.path.join(folder, f"batch-{b}.cpp"), "w") as f:
                f.write("".join(lines))
        done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True, cwd=root)
        return done.returncode, done.stdout + done.stderr


class FileLocals(unittest.TestCase):
    def test_each_clash_is_named(self):
        cases = [
            # An overload of another unit's file-local function: compiles, and may be chosen.
            ("namespace kel {\nnamespace {\nint32_t toPixels(double v) { return int32_t(v); }\n}\n}\n",
             "namespace kel {\nnamespace {\nint32_t toPixels(float v) { return int32_t(v); }\n}\n}\n",
             "file-local 'kel::toPixels'"),
            ("namespace kel {\nnamespace {\nconstexpr const char* kHeader = \"A\";\n}\n}\n",
             "namespace kel {\nnamespace {\nconstexpr double kEps = 1e-9, kHeader = 2;\n}\n}\n",
             "file-local 'kel::kHeader'"),
            ("namespace kel {\nstatic int helper() { return 1; }\n}\n",
             "namespace kel {\nnamespace {\nstruct helper {};\n}\n}\n",
             "file-local 'kel::helper'"),
            ("namespace {\ntemplate <typename T>\nT twice(T v) { return v + v; }\n}\n",
             "namespace {\nusing twice = int;\n}\n", "file-local 'twice'"),
            ("#define KEL_WIDTH 4\nint a = KEL_WIDTH;\n", "int b = 0;\n",
             "defines KEL_WIDTH without undefining it"),
            ("namespace kel {\nusing namespace wrapper;\n}\n", "namespace kel {\nint x = 0;\n}\n",
             "using namespace wrapper at namespace kel"),
            ("using namespace kel;\n", "int y = 0;\n", "using namespace kel at global scope"),
        ]
        for first, second, expected in cases:
            with self.subTest(expected=expected):
                code, out = run_check([[first, second]])
                self.assertEqual(code, 1, out)
                self.assertIn(expected, out)
                self.assertIn("Unit0_0.cpp", out)

    def test_what_cannot_clash_passes(self):
        code, out = run_check([[
            # The same names in each test unit's own namespace, with its using-directive.
            "namespace kel::test::ATest {\nusing namespace helpers;\nnamespace {\nint f(double) { return 0; }\n"
            "constexpr int kCount = 1;\n}\n}\n",
            "namespace kel::test::BTest {\nusing namespace helpers;\nnamespace {\nint f(float) { return 0; }\n"
            "constexpr int kCount = 2;\n}\n}\n",
            # A macro undefined again, KEL_SOURCE, and names that are members or locals.
            "#define KEL_SOURCE \"Core/A\"\n#define KEL_EVENT(n) n\nint a = KEL_EVENT(1);\n#undef KEL_EVENT\n"
            "namespace kel {\nnamespace {\nstruct CRow { int f(double) { int kCount = 0; return kCount; } };\n}\n"
            "void CThing::f() { static int g = 0; }\n}\n",
            # Strings and comments hold no declarations.
            "namespace kel {\nnamespace {\n// int f(double);\nconst char* kText = \"int f(double);\";\n}\n}\n",
        ]])
        self.assertEqual(code, 0, out)

    def test_units_of_different_batches_do_not_meet(self):
        unit = "namespace kel {\nnamespace {\nint32_t toPixels(double v) { return int32_t(v); }\n}\n}\n"
        code, out = run_check([[unit], [unit]])
        self.assertEqual(code, 0, out)


if __name__ == "__main__":
    unittest.main()
