#!/usr/bin/env python3
"""Counts tests, not processes: reads CTest's JUnit report and the report each test process wrote.

Usage: test_report.py CTEST_JUNIT.xml GTEST_REPORT_DIR

A CTest entry that ran a gtest program (a shard of a suite, or one isolated test) left its own
XML report named after the entry: its tests are counted one by one and each failed test is named.
An entry that failed without a report saying why (a crash, a timeout, an exit after the tests)
counts as one failure, named after the entry and the test it was running. Any other entry (a
script's test, the harness's checks) counts as one test. Prints the failed tests, then the
summary line "N passed, N failed" (with the failed tests' names after it); exits 1 on a failure
or when nothing was counted.
"""
import os
import re
import sys
import xml.etree.ElementTree as ET

# How a CTest entry's name becomes its report's file name (as cmake/Halmira.cmake writes it).
def report_name(entry):
    return re.sub(r"[^A-Za-z0-9_.-]", "_", entry) + ".xml"


def last_started_test(output):
    """The test a gtest process had started last and not finished, from its output."""
    running = None
    for line in output.splitlines():
        m = re.match(r"\[ RUN      \] (\S+)", line)
        if m:
            running = m.group(1)
        elif re.match(r"\[ +(OK|FAILED|SKIPPED) +\] ", line):
            running = None
    return running


def gtest_results(path):
    """(passed, skipped, failed names) of one gtest report; None when it does not read."""
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError):
        return None
    passed = skipped = 0
    failed = []
    for case in root.iter("testcase"):
        # Tests gtest lists without running them (disabled ones) are not counted.
        if case.get("status") == "notrun" or case.get("result") == "suppressed":
            continue
        name = case.get("classname", "") + "." + case.get("name", "")
        if case.find("failure") is not None or case.find("error") is not None:
            failed.append(name)
        elif case.get("result") == "skipped" or case.find("skipped") is not None:
            skipped += 1
        else:
            passed += 1
    return passed, skipped, failed


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    junit, reports = sys.argv[1], sys.argv[2]
    try:
        entries = list(ET.parse(junit).getroot().iter("testcase"))
    except (OSError, ET.ParseError) as e:
        print(f"test_report: no CTest report ({e})")
        return 1
    passed = skipped = 0
    failed = []
    for entry in entries:
        name = entry.get("name", "")
        status = entry.get("status", "")
        if status in ("notrun", "disabled"):
            continue
        entry_failed = status == "fail" or entry.find("failure") is not None
        out = entry.find("system-out")
        output = out.text or "" if out is not None else ""
        report = os.path.join(reports, report_name(name))
        results = gtest_results(report) if os.path.exists(report) else None
        if results is not None:
            p, s, f = results
            passed, skipped = passed + p, skipped + s
            failed += [(t, name) for t in f]
            if entry_failed and not f:
                running = last_started_test(output)
                why = f"while running {running}" if running else "after its tests passed"
                failed.append((f"{name} (the process failed {why})", name))
        elif entry_failed:
            running = last_started_test(output)
            failed.append((f"{running} (the process ended without its report)" if running else name, name))
        else:
            passed += 1
    for test, entry in failed:
        print(f"failed: {test}   [{entry}]")
    if skipped:
        print(f"({skipped} of the passed tests were skipped, saying why in their output)")
    summary = f"{passed + skipped} passed, {len(failed)} failed"
    if failed:
        names = [t for t, _ in failed]
        shown = ", ".join(names[:10]) + (f" and {len(names) - 10} more" if len(names) > 10 else "")
        summary += ": " + shown
    print(summary)
    return 1 if failed or passed + skipped == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
