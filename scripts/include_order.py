#!/usr/bin/env python3
"""Checks the direction of every #include under Sources/.

Each library may include only itself and the libraries below it, and inside the audio library
and the editor library each folder only itself and the folders below it. The linker enforces the order of libraries only
for calls into code that a library does not link; it cannot see a header-only include that goes
upwards, nor any order inside one library, and the plug-in's whole-archive link resolves calls
from below into code above. This script is what keeps those directions.

Usage: include_order.py [SOURCES_DIR]   (default: the Sources/ beside this script's folder)
Prints one line per include against the order (file:line: what and why) and exits 1 when there
is any; exits 0 with a one-line summary otherwise.
"""

import os
import re
import sys

# The order, written as what each part includes directly; everything reachable from there is
# allowed too. A part includes itself freely.
LIBRARIES = {
    "Platform": [],
    "FFT": [],  # beside the others: plain kernels, no framework code
    "Core": ["Platform", "FFT"],  # start-up selects the FFT kernels
    "Other": ["Core"],
    "Audio": ["Other"],
    "UI": ["Audio"],
}
AUDIO_FOLDERS = {
    "Env": [],
    "Params": ["Env"],
    "Graph": ["Params"],
    "Channel": ["Params"],
    "DCDAW": ["Env"],
    "Filters": ["DCDAW"],
    "Processes": ["Graph", "Channel", "Filters"],
    "Wrapper": ["Processes"],
    "AAXLibrary": [],
    "AAX": ["Wrapper", "AAXLibrary"],
}
UI_FOLDERS = {
    "Binding": [],
    "Colors": ["Binding"],
    "Views": ["Colors"],
    "Dialogs": [],  # file dialogs and the URL opener use no other part of the editor
    "Text": ["Views"],
    "Controls": ["Text", "Dialogs"],
    "Meters": ["Controls"],
    "Spectrum": ["Controls"],  # beside Meters: neither includes the other
    "ControlSurface": ["Meters", "Spectrum"],
    "Presets": ["Controls"],
    "Editor": ["ControlSurface", "Presets"],  # the creator table and the host-view probe
}
# The libraries whose code lives in ordered folders, never at the library's top.
FOLDERS = {"Audio": AUDIO_FOLDERS, "UI": UI_FOLDERS}
FOLDER_KIND = {"Audio": "audio", "UI": "editor"}

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inl")
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')


def below(order):
    """Every part mapped to the set of parts it may include (itself and all reachable below)."""
    closed = {}

    def reach(part, path):
        if part in closed:
            return closed[part]
        if part in path:
            raise SystemExit(f"include order: the declared order has a cycle through {part}")
        allowed = {part}
        for lower in order[part]:
            allowed |= reach(lower, path + [part])
        closed[part] = allowed
        return allowed

    for part in order:
        reach(part, [])
    return closed


LIBRARIES_BELOW = below(LIBRARIES)
FOLDERS_BELOW = {library: below(order) for library, order in FOLDERS.items()}


def locate(rel):
    """(library, audio folder or None) of a path relative to Sources/, or None at the top.

    Raises ValueError for a place the order does not declare."""
    parts = rel.split("/")
    if len(parts) == 1:
        return None  # the plug-in's entry beside the libraries, above all of them
    library = parts[0]
    if library not in LIBRARIES:
        raise ValueError(f"library folder {library}/ is not in the declared order")
    if library not in FOLDERS:
        return (library, None)
    if len(parts) == 2:
        raise ValueError(f"{library}/ keeps its code in its folders, not at its top")
    folder = parts[1]
    if folder not in FOLDERS[library]:
        raise ValueError(f"{FOLDER_KIND[library]} folder {library}/{folder}/ is not in the declared order")
    return (library, folder)


def name(place):
    return place[0] if place[1] is None else f"{place[0]}/{place[1]}"


def violation(source, target):
    """Why an include from place source of place target goes against the order, or None."""
    if source is None:
        return None
    if target is None:
        return "includes the plug-in's entry, which is above every library"
    if target[0] not in LIBRARIES_BELOW[source[0]]:
        allowed = ", ".join(sorted(LIBRARIES_BELOW[source[0]] - {source[0]})) or "no other library"
        return f"{source[0]} may not include {target[0]} (below {source[0]}: {allowed})"
    library = source[0]
    if library in FOLDERS and target[0] == library and target[1] not in FOLDERS_BELOW[library][source[1]]:
        allowed = ", ".join(sorted(FOLDERS_BELOW[library][source[1]] - {source[1]})) or "no other folder"
        return f"{library}/{source[1]} may not include {library}/{target[1]} (below it: {allowed})"
    return None


def resolve(sources, including_dir, quoted, angled):
    """The included file as a path relative to Sources/, or None when it is not one of ours."""
    spelled = quoted if quoted is not None else angled
    candidates = [os.path.join(sources, spelled)]
    if quoted is not None:
        candidates.insert(0, os.path.join(including_dir, spelled))
    for candidate in candidates:
        if os.path.isfile(candidate):
            rel = os.path.relpath(os.path.realpath(candidate), os.path.realpath(sources))
            if not rel.startswith(".."):
                return rel.replace(os.sep, "/")
    # Not on disk: still ours when it names one of our libraries (a header not yet written, or
    # removed while an include of it stayed), so that a broken include cannot hide an upward one.
    first = spelled.split("/")[0]
    if quoted is not None and "/" in spelled and first in LIBRARIES:
        return spelled
    return None


def check(sources):
    problems = []
    files = includes = 0
    for directory, dirs, names in os.walk(sources):
        dirs.sort()
        for file_name in sorted(names):
            if not file_name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(directory, file_name)
            rel = os.path.relpath(path, sources).replace(os.sep, "/")
            shown = os.path.join(os.path.basename(os.path.normpath(sources)), rel)
            files += 1
            try:
                source = locate(rel)
            except ValueError as error:
                problems.append(f"{shown}: {error}")
                continue
            with open(path, encoding="utf-8", errors="replace") as text:
                for number, line in enumerate(text, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target_rel = resolve(sources, directory, match.group(1), match.group(2))
                    if target_rel is None:
                        continue
                    includes += 1
                    try:
                        target = locate(target_rel)
                    except ValueError as error:
                        problems.append(f"{shown}:{number}: includes {target_rel}: {error}")
                        continue
                    why = violation(source, target)
                    if why:
                        problems.append(f"{shown}:{number}: includes {target_rel}: {why}")
    return problems, files, includes


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    sources = argv[1] if len(argv) > 1 else os.path.join(here, "..", "Sources")
    if not os.path.isdir(sources):
        print(f"include order: no folder {sources}", file=sys.stderr)
        return 2
    problems, files, includes = check(sources)
    for problem in problems:
        print(problem)
    if problems:
        print(f"include order: {len(problems)} include(s) against the order of libraries "
              f"(Platform <- Core <- Other <- Audio <- UI, FFT beside) and of the audio and editor folders "
              f"(see scripts/include_order.py)")
        return 1
    print(f"include order: {includes} includes in {files} files follow the declared order")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
