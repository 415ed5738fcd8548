#!/usr/bin/env python3
"""Fails when the FFT library holds a fused multiply-add instruction of any form.

Every variant must give the same bits, and a fused multiply-add rounds once where the written
code rounds twice. -mno-fma and -ffp-contract=off keep most of them out, but a compiler may still
pick one that the instruction set carries (AVX-512 F has them all), and then only some builds differ,
from the others and from the 256-bit form. Reading the built archive catches that in every build,
whatever the processor that runs the tests.

Usage: fused_ops_check.py OBJDUMP ARCHIVE
Prints each function that holds one, with the instruction, and exits 1; exits 0 otherwise.
"""
import re
import subprocess
import sys

# vfmadd132pd, vfnmsub231ss, vfmaddsub213pd, vfmsubadd132pd (FMA3 and EVEX), vfmaddpd (FMA4),
# v4fmaddps (AVX-512 4FMAPS).
FUSED = re.compile(r"^\s*[0-9a-f]+:\s+(v4?f(?:n?m(?:add|sub)|maddsub|msubadd)\w*)\b")
FUNCTION = re.compile(r"^[0-9a-f]+ <(.*)>:$")


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    objdump, archive = argv[1], argv[2]
    run = subprocess.run([objdump, "-d", "-C", "--no-show-raw-insn", archive],
                         capture_output=True, text=True, check=False)
    if run.returncode != 0:
        print(f"{objdump} failed on {archive}: {run.stderr.strip()}", file=sys.stderr)
        return 2
    functions = 0
    found = []
    current = "?"
    for line in run.stdout.splitlines():
        m = FUNCTION.match(line)
        if m:
            current = m.group(1)
            functions += 1
            continue
        m = FUSED.match(line)
        if m:
            found.append((current, m.group(1)))
    if functions == 0:
        print(f"no function disassembled from {archive}", file=sys.stderr)
        return 2
    if found:
        for function, instruction in found:
            print(f"fused multiply-add {instruction} in {function}")
        print(f"{len(found)} fused instructions in {archive}: each rounds once where the code rounds twice")
        return 1
    print(f"{functions} functions, no fused multiply-add")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
