#!/usr/bin/env python3
"""Checks the project's documents: README.md and every Markdown file under docs/.

Every relative link ([text](path), [text](path#section), <img src="path">, [name]: path) must
point at a file or folder that exists, and a #section must be a heading of the file it names
(headings become anchors as the usual Markdown renderers make them: lower case, punctuation
dropped, spaces to hyphens, a repeated heading numbered -1, -2, ...). Web addresses
(scheme://..., mailto:) are not followed. Links inside code (fenced blocks and `spans`) are
text, not links.

The README's first screen is what a newcomer reads before scrolling, so its first lines must
name both commands that set up and run everything: scripts/run and scripts/test.

Usage: check_doc_links.py [ROOT]   (default: the folder above this script's)
Prints one line per broken link (file:line: target and why) and exits 1 when there is any;
exits 0 with a one-line summary otherwise.
"""

import os
import re
import sys

FIRST_SCREEN_LINES = 25
FIRST_SCREEN_COMMANDS = ["scripts/run", "scripts/test"]

INLINE_LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\[\]]*\])*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE_DEF = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+.*)?$")
HTML_LINK = re.compile(r"<(?:a|img)\s[^>]*?(?:href|src)=\"([^\"]+)\"", re.IGNORECASE)
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")
FENCE = re.compile(r"^\s{0,3}(`{3,}|~{3,})")
HEADING = re.compile(r"^\s{0,3}(#{1,6})\s+(.*?)\s*#*\s*$")


def documents(root):
    """README.md and docs/**/*.md under root, as absolute paths, in a stable order."""
    found = []
    readme = os.path.join(root, "README.md")
    if os.path.isfile(readme):
        found.append(readme)
    docs = os.path.join(root, "docs")
    for folder, subfolders, files in os.walk(docs):
        subfolders.sort()
        for name in sorted(files):
            if name.endswith(".md"):
                found.append(os.path.join(folder, name))
    return found


def prose_lines(text):
    """(line number, line) of every line outside fenced code, with inline code spans blanked."""
    fence = None
    for number, line in enumerate(text.splitlines(), 1):
        m = FENCE.match(line)
        if fence:
            if m and m.group(1)[0] == fence[0] and len(m.group(1)) >= len(fence):
                fence = None
            continue
        if m:
            fence = m.group(1)
            continue
        yield number, blank_code_spans(line)


def blank_code_spans(line):
    """The line with every `code span` (any run of backticks to the same run) made blank."""
    out = []
    i = 0
    while i < len(line):
        if line[i] != "`":
            out.append(line[i])
            i += 1
            continue
        run = len(line[i:]) - len(line[i:].lstrip("`"))
        ticks = line[i:i + run]
        end = line.find(ticks, i + run)
        while end != -1 and end + run < len(line) and line[end + run] == "`":
            end = line.find(ticks, end + run + 1)
        if end == -1:
            out.append(ticks)
            i += run
            continue
        out.append(" " * (end + run - i))
        i = end + run
    return "".join(out)


def slug(heading):
    """The anchor a heading gets: lower case, markup and punctuation dropped, spaces to hyphens."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)  # a link keeps its text
    text = text.replace("`", "").strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path, cache):
    """The anchors of a Markdown file's headings (repeats numbered as renderers number them)."""
    if path not in cache:
        seen = {}
        found = set()
        with open(path, encoding="utf-8") as f:
            text = f.read()
        fence = None
        for line in text.splitlines():
            m = FENCE.match(line)
            if fence:
                if m and m.group(1)[0] == fence[0] and len(m.group(1)) >= len(fence):
                    fence = None
                continue
            if m:
                fence = m.group(1)
                continue
            h = HEADING.match(line)
            if not h:
                continue
            base = slug(h.group(2))
            n = seen.get(base, 0)
            seen[base] = n + 1
            found.add(base if n == 0 else f"{base}-{n}")
        cache[path] = found
    return cache[path]


def check_target(document, target, cache):
    """Why a link target from document is broken, or None when it resolves (or is not ours)."""
    if SCHEME.match(target) or target.startswith("//"):
        return None
    path, _, section = target.partition("#")
    path = path.split("?", 1)[0]
    if path:
        if path.startswith("/"):
            return "an absolute path, which resolves only on one machine"
        resolved = os.path.normpath(os.path.join(os.path.dirname(document), path))
        if not os.path.exists(resolved):
            return "no such file"
    else:
        resolved = document
    if section:
        if os.path.isdir(resolved) or not resolved.endswith(".md"):
            return None
        if section.lower() not in anchors(resolved, cache):
            return f"no heading with the anchor #{section} in {os.path.basename(resolved)}"
    return None


def links(text):
    """(line number, target) of every link in the prose of a Markdown text."""
    for number, line in prose_lines(text):
        for pattern in (INLINE_LINK, HTML_LINK):
            for m in pattern.finditer(line):
                yield number, m.group(1)
        m = REFERENCE_DEF.match(line)
        if m:
            yield number, m.group(1)


def check(root):
    """Every problem found under root, as printable lines."""
    problems = []
    cache = {}
    readme = os.path.join(root, "README.md")
    if not os.path.isfile(readme):
        return ["README.md: missing"]
    with open(readme, encoding="utf-8") as f:
        first_screen = "".join(f.readlines()[:FIRST_SCREEN_LINES])
    for command in FIRST_SCREEN_COMMANDS:
        if command not in first_screen:
            problems.append(f"README.md: {command} is not in the first {FIRST_SCREEN_LINES} lines")
    for document in documents(root):
        with open(document, encoding="utf-8") as f:
            text = f.read()
        name = os.path.relpath(document, root)
        for number, target in links(text):
            why = check_target(document, target, cache)
            if why:
                problems.append(f"{name}:{number}: {target}: {why}")
    return problems


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    root = os.path.abspath(root)
    problems = check(root)
    for line in problems:
        print(line)
    if problems:
        print(f"{len(problems)} problem(s) in the documents")
        return 1
    print(f"{len(documents(root))} document(s): every relative link resolves")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
