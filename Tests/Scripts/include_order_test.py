#!/usr/bin/env python3
"""The include-order check against small source trees: every kind of include it must refuse,
named by file and line, and the directions it must let through."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "include_order.py")

# Headers every tree has, one per place, so that includes resolve to real files.
PLACES = ["Entry.cpp", "Platform/P.h", "FFT/F.h", "Core/Base/C.h", "Other/O.h"] + [
    f"Audio/{folder}/{folder}.h"
    for folder in ["Env", "Params", "Graph", "Channel", "DCDAW", "Filters", "Processes", "Wrapper",
                   "AAXLibrary", "AAX"]
] + [
    f"UI/{folder}/{folder}.h"
    for folder in ["Binding", "Colors", "Views", "Dialogs", "Text", "Controls", "Meters", "Spectrum",
                   "ControlSurface", "Presets", "Editor"]
]


def run_check(extra):
    """Runs the check on a tree of PLACES plus extra {path: text}; returns (exit code, output)."""
    with tempfile.TemporaryDirectory() as root:
        sources = os.path.join(root, "Sources")
        for rel, text in [(p, "#pragma once\n") for p in PLACES] + list(extra.items()):
            path = os.path.join(sources, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECK, sources], capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


class IncludeOrder(unittest.TestCase):
    def test_directions_of_the_order_pass(self):
        code, out = run_check({
            "Core/Base/A.cpp": '#include "Core/Base/C.h"\n#include "Platform/P.h"\n#include "FFT/F.h"\n',
            "Other/A.cpp": '#include "FFT/F.h"\n#include "Core/Base/C.h"\n',
            "Audio/Graph/A.cpp": '#include "Audio/Params/Params.h"\n#include "Audio/Env/Env.h"\n'
                                 '#include "Other/O.h"\n',
            "Audio/Channel/A.cpp": '#include "Audio/Params/Params.h"\n',
            "Audio/Filters/A.cpp": '#include "Audio/DCDAW/DCDAW.h"\n#include "Audio/Env/Env.h"\n',
            "Audio/Processes/A.cpp": '#include "Audio/Graph/Graph.h"\n#include "Audio/Channel/Channel.h"\n'
                                     '#include "Audio/Filters/Filters.h"\n',
            "Audio/AAX/A.cpp": '#include "Audio/Wrapper/Wrapper.h"\n#include "Audio/AAXLibrary/AAXLibrary.h"\n'
                               '#include "Audio/Env/Env.h"\n',
            "Audio/Params/A.cpp": '#include "Params.h"\n#include <vector>\n#include "zlib.h"\n',
            "UI/Binding/A.cpp": '#include "Audio/AAX/AAX.h"\n#include "Platform/P.h"\n',
            "UI/Views/A.cpp": '#include "UI/Colors/Colors.h"\n#include "UI/Binding/Binding.h"\n',
            "UI/Controls/A.cpp": '#include "UI/Text/Text.h"\n#include "UI/Dialogs/Dialogs.h"\n'
                                 '#include "UI/Views/Views.h"\n',
            "UI/ControlSurface/A.cpp": '#include "UI/Meters/Meters.h"\n#include "UI/Spectrum/Spectrum.h"\n'
                                       '#include "UI/Controls/Controls.h"\n',
            "UI/Editor/A.cpp": '#include "UI/ControlSurface/ControlSurface.h"\n#include "UI/Presets/Presets.h"\n',
            "Entry.cpp": '#include "UI/Editor/Editor.h"\n#include "Audio/Wrapper/Wrapper.h"\n',
        })
        self.assertEqual(code, 0, out)
        self.assertIn("follow the declared order", out)

    def test_includes_against_the_order_fail_naming_file_and_line(self):
        cases = [
            # (including file, include line, words the message must hold)
            ("Core/Base/A.cpp", '#include "Other/O.h"', "Core may not include Other"),
            ("Other/A.cpp", '#include "Audio/Env/Env.h"', "Other may not include Audio"),
            ("Audio/Processes/A.cpp", '#include "UI/Views/Views.h"', "Audio may not include UI"),
            ("FFT/A.cpp", '#include "Core/Base/C.h"', "FFT may not include Core"),
            ("Platform/A.cpp", '#include "FFT/F.h"', "Platform may not include FFT"),
            ("Audio/Env/A.h", '#include "Audio/Params/Params.h"', "Audio/Env may not include Audio/Params"),
            ("Audio/Params/A.h", '#include "Audio/Graph/Graph.h"', "Audio/Params may not include Audio/Graph"),
            ("Audio/Graph/A.h", '#include "Audio/Channel/Channel.h"', "Audio/Graph may not include Audio/Channel"),
            ("Audio/Channel/A.h", '#include "Audio/Graph/Graph.h"', "Audio/Channel may not include Audio/Graph"),
            ("Audio/DCDAW/A.h", '#include "Audio/Filters/Filters.h"', "Audio/DCDAW may not include Audio/Filters"),
            ("Audio/Filters/A.h", '#include "Audio/Params/Params.h"', "Audio/Filters may not include Audio/Params"),
            ("Audio/Processes/A.h", '#include "Audio/Wrapper/Wrapper.h"', "may not include Audio/Wrapper"),
            ("Audio/Wrapper/A.h", '#include "Audio/AAX/AAX.h"', "Audio/Wrapper may not include Audio/AAX"),
            ("Audio/AAXLibrary/A.h", '#include "Audio/Env/Env.h"', "Audio/AAXLibrary may not include Audio/Env"),
            ("UI/Binding/A.h", '#include "UI/Colors/Colors.h"', "UI/Binding may not include UI/Colors"),
            ("UI/Views/A.h", '#include "UI/Controls/Controls.h"', "UI/Views may not include UI/Controls"),
            ("UI/Dialogs/A.h", '#include "UI/Views/Views.h"', "UI/Dialogs may not include UI/Views"),
            ("UI/Meters/A.h", '#include "UI/Spectrum/Spectrum.h"', "UI/Meters may not include UI/Spectrum"),
            ("UI/Spectrum/A.h", '#include "UI/Meters/Meters.h"', "UI/Spectrum may not include UI/Meters"),
            ("UI/Presets/A.h", '#include "UI/ControlSurface/ControlSurface.h"',
             "UI/Presets may not include UI/ControlSurface"),
            ("UI/ControlSurface/A.h", '#include "UI/Editor/Editor.h"', "UI/ControlSurface may not include UI/Editor"),
            # Spelled otherwise: relative, in angle brackets, with spaces, or to a file not there.
            ("Audio/Params/A.cpp", '#include "../Graph/Graph.h"', "Audio/Params may not include Audio/Graph"),
            ("Audio/Env/A.cpp", '#include <UI/Views/Views.h>', "Audio may not include UI"),
            ("Core/Base/A.cpp", '  #  include "UI/Views/Views.h"', "Core may not include UI"),
            ("UI/Text/A.cpp", '#include "../Controls/Controls.h"', "UI/Text may not include UI/Controls"),
            ("Core/Base/A.cpp", '#include "UI/Views/Gone.h"', "Core may not include UI"),
            ("Core/Base/A.cpp", '#include "Entry.cpp"', "plug-in's entry"),
        ]
        for source, line, words in cases:
            with self.subTest(source=source, line=line):
                code, out = run_check({source: f"#pragma once\n// line two\n{line}\n"})
                self.assertEqual(code, 1, out)
                self.assertIn(f"Sources/{source}:3: ", out)
                self.assertIn(words, out)
                self.assertIn("1 include(s) against the order", out)

    def test_places_outside_the_order_fail(self):
        cases = [
            ({"Audio/Sidechain/A.cpp": "int a;\n"}, "Sources/Audio/Sidechain/A.cpp: audio folder Audio/Sidechain/"),
            ({"Audio/A.cpp": "int a;\n"}, "Sources/Audio/A.cpp: Audio/ keeps its code in its folders"),
            ({"UI/CView.h": "#pragma once\n"}, "Sources/UI/CView.h: UI/ keeps its code in its folders"),
            ({"UI/Widgets/A.cpp": "int a;\n"}, "Sources/UI/Widgets/A.cpp: editor folder UI/Widgets/"),
            ({"Net/A.cpp": "int a;\n"}, "Sources/Net/A.cpp: library folder Net/"),
            ({"Audio/Sidechain/S.h": "#pragma once\n", "Audio/Env/A.cpp": '#include "Audio/Sidechain/S.h"\n'},
             "Sources/Audio/Env/A.cpp:1: includes Audio/Sidechain/S.h: audio folder Audio/Sidechain/"),
        ]
        for extra, words in cases:
            with self.subTest(extra=extra):
                code, out = run_check(extra)
                self.assertEqual(code, 1, out)
                self.assertIn(words, out)

    def test_every_upward_include_is_listed(self):
        code, out = run_check({
            "Audio/Env/A.cpp": '#include "Audio/Graph/Graph.h"\n#include "Audio/Env/Env.h"\n'
                               '#include "Audio/Wrapper/Wrapper.h"\n',
        })
        self.assertEqual(code, 1, out)
        self.assertIn("Sources/Audio/Env/A.cpp:1: ", out)
        self.assertIn("Sources/Audio/Env/A.cpp:3: ", out)
        self.assertIn("2 include(s) against the order", out)


if __name__ == "__main__":
    unittest.main()
