#!/usr/bin/env python3
"""Checks that the units compiled together in one batch cannot change each other's meaning.

A batch (cmake/Halmira.cmake, halmira_batched_units) includes several units into one compile, so
their anonymous namespaces become one, and a macro or a using-directive of one unit reaches every
unit after it. Most clashes then stop the build (a name defined twice), but not all: a file-local
function of one unit can become an overload that a later unit calls in silence instead of its
own. So this reads every batch of a build tree and names, for each batch:
  - a file-local name (declared in an anonymous namespace, or static at namespace scope) that two
    of its units declare in the same namespace;
  - a macro that a unit defines and does not undefine (KEL_SOURCE excepted: the batch undefines
    it after every unit);
  - a using-directive in a namespace that another of its units has code in.
It reads the code as tokens, not as C++: declarations are found by their shape at namespace scope,
which is how this codebase writes them.

Usage: scripts/check_file_locals.py BUILD_DIR    (exit status 1 when it names anything)
"""
import glob
import json
import os
import re
import sys

TOKEN = re.compile(
    r"""(?P<skip>//[^\n]*|/\*.*?\*/|R"(?P<delim>[^(]*)\(.*?\)(?P=delim)"|"(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*')"""
    r"""|(?P<pre>^[ \t]*\#(?:[^\n\\]|\\.)*)"""
    r"""|(?P<word>[A-Za-z_]\w*)|(?P<num>\d[\w.']*)|(?P<punct>::|->|\S)""",
    re.S | re.M)
DIRECTIVE = re.compile(r"#\s*(define|undef)\s+(\w+)")
KEYWORDS = {"const", "constexpr", "static", "inline", "extern", "volatile", "unsigned", "signed",
            "thread_local", "mutable", "typename", "template", "struct", "class", "union", "enum",
            "auto", "void", "int", "char", "bool", "float", "double", "long", "short", "noexcept",
            "override", "final", "alignas", "decltype", "operator", "__attribute__"}


def tokens(text):
    """The unit's tokens (comments dropped, each literal kept as one empty-string token), and
    its preprocessor lines."""
    out, directives = [], []
    for match in TOKEN.finditer(text):
        if match.group("skip") is not None:
            if match.group("skip")[0] in "\"'R":
                out.append("\"\"")
        elif match.group("pre") is not None:
            directives.append(match.group("pre").strip())
        else:
            out.append(match.group(0))
    return out, directives


def declared_names(statement):
    """The names a statement at namespace scope declares, by its shape."""
    identifier = re.compile(r"[A-Za-z_]\w*$")
    words = list(statement)
    # template <...> prefixes
    while words and words[0] == "template":
        depth, i = 0, 1
        while i < len(words):
            depth += {"<": 1, ">": -1}.get(words[i], 0)
            i += 1
            if depth == 0:
                break
        words = words[i:]
    if not words:
        return []
    if words[0] in ("struct", "class", "union", "enum"):
        rest = [w for w in words[1:] if w not in ("class", "struct")]
        rest = [w for w in rest if identifier.match(w) and w not in ("alignas", "final")]
        return rest[:1]
    if words[0] == "using":
        return [words[1]] if len(words) > 2 and words[2] == "=" else []
    if words[0] in ("typedef", "namespace", "friend", "static_assert", "extern"):
        return [words[-1]] if words[0] == "typedef" else []
    # A function: the name before the first parenthesis outside brackets.
    depth = 0
    for i, word in enumerate(words):
        if word == "(" and depth == 0 and i > 0 and identifier.match(words[i - 1]) \
                and words[i - 1] not in KEYWORDS and (i < 2 or words[i - 2] != "operator"):
            return [words[i - 1]]
        if word in "([{" or word == "<" and i > 0 and identifier.match(words[i - 1]):
            depth += 1
        elif word in ")]}>":
            depth = max(0, depth - 1)
        elif word in ("=", "{"):
            break
    # Variables: in each declarator (split at commas outside brackets), the name before its
    # initialiser or array bound.
    names, part, depth = [], [], 0
    for word in words + [","]:
        if word == "," and depth == 0:
            head, inner = [], 0
            for w in part:
                if w in ("=", "[", "{") and inner == 0:
                    break
                inner += {"(": 1, ")": -1}.get(w, 0)
                if inner == 0 and w != ")":
                    head.append(w)
            candidates = [w for w in head if identifier.match(w) and w not in KEYWORDS]
            if candidates:
                names.append(candidates[-1])
            part = []
            continue
        if word in "([{" or word == "<" and part and identifier.match(part[-1]):
            depth += 1
        elif word in ")]}>":
            depth = max(0, depth - 1)
        part.append(word)
    return names


def file_locals(path):
    """(namespace path, name) of each file-local declaration, the macros left defined, the
    using-directives at namespace scope as (namespace path, nominated namespace), and the
    namespaces the unit opens."""
    with open(path, encoding="utf-8") as f:
        words, directives = tokens(f.read())
    macros = {}
    for line in directives:
        match = DIRECTIVE.match(line)
        if match:
            kind, name = match.groups()
            if kind == "define":
                macros[name] = True
            else:
                macros.pop(name, None)
    macros.pop("KEL_SOURCE", None)
    declared, usings, opened = [], [], {""}
    # Scopes: ("ns", name) for a named namespace, ("anon",) for an anonymous one, ("body",) for
    # anything else (class, function, initialiser).
    stack = []
    statement = []
    i = 0
    while i < len(words):
        word = words[i]
        at_namespace_scope = all(s[0] != "body" for s in stack)
        if not at_namespace_scope:
            if word == "{":
                stack.append(("body",))
            elif word == "}":
                stack.pop()
            i += 1
            continue
        if word == "namespace" and not statement:
            j = i + 1
            name = []
            while j < len(words) and words[j] not in ("{", "=", ";"):
                name.append(words[j])
                j += 1
            if j < len(words) and words[j] == "{":
                stack.append(("ns", "".join(name)) if name else ("anon",))
                opened.add("::".join(s[1] for s in stack if s[0] == "ns"))
                i = j + 1
                continue
        if word == "}" and not statement:
            if stack:
                stack.pop()
            i += 1
            continue
        if word == "{":
            # A body opens: a function, a class, an enum or a braced initialiser.
            statement.append(word)
            local = stack and stack[-1][0] == "anon" or (statement and statement[0] == "static")
            if local:
                for name in declared_names(statement[:-1]):
                    declared.append(("::".join(s[1] for s in stack if s[0] == "ns"), name))
            head = [w for w in statement if w not in ("{",)]
            is_function = ")" in head and "=" not in head
            stack.append(("body",))
            # A class, an enum or an initialiser ends with ";" after its body; a function doesn't.
            statement = [] if is_function else ["<body>"]
            i += 1
            continue
        if word == ";":
            if statement and statement[0] == "using" and len(statement) > 1 and statement[1] == "namespace":
                usings.append(("::".join(s[1] for s in stack if s[0] == "ns"), "".join(statement[2:])))
            elif statement and statement != ["<body>"]:
                local = stack and stack[-1][0] == "anon" or statement[0] == "static"
                if local:
                    for name in declared_names(statement):
                        declared.append(("::".join(s[1] for s in stack if s[0] == "ns"), name))
            statement = []
            i += 1
            continue
        if statement == ["<body>"]:
            # Declarators after a class body (struct X {...} x;) are rare here: ignored.
            i += 1
            continue
        statement.append(word)
        i += 1
    return set(declared), sorted(macros), usings, opened


def batch_units(batch):
    folder = os.path.dirname(batch)
    with open(batch, encoding="utf-8") as f:
        for line in f:
            match = re.match(r'#include "(.*)"', line)
            if match:
                yield os.path.normpath(os.path.join(folder, match.group(1)))


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    build = argv[1]
    # The batches the build compiles (a folder of batches outlives a change that drops one).
    commands = os.path.join(build, "compile_commands.json")
    if os.path.exists(commands):
        with open(commands, encoding="utf-8") as f:
            batches = sorted({entry["file"] for entry in json.load(f)
                              if re.search(r"\.batches[/\\]batch-\d+\.cpp$", entry["file"])})
    else:
        batches = sorted(glob.glob(os.path.join(build, "**", "*.batches", "batch-*.cpp"), recursive=True))
    if not batches:
        print(f"check_file_locals: no batches under {build}", file=sys.stderr)
        return 2
    problems = []
    for batch in batches:
        owners = {}
        scanned = [(os.path.relpath(unit), *file_locals(unit)) for unit in batch_units(batch)]
        for relative, declared, macros, usings, _ in scanned:
            for key in declared:
                owners.setdefault(key, []).append(relative)
            if macros:
                problems.append(f"{relative}: defines {', '.join(macros)} without undefining it")
            # A using-directive reaches every other unit with code in its namespace (a test
            # unit's namespace is its own).
            for namespace, nominated in usings:
                if any(namespace in opened for other, *_, opened in scanned if other != relative):
                    where = f"namespace {namespace}" if namespace else "global scope"
                    problems.append(f"{relative}: using namespace {nominated} at {where}")
        for (namespace, name), files in sorted(owners.items()):
            if len(files) > 1:
                where = f"{namespace}::{name}" if namespace else name
                problems.append(f"file-local '{where}' declared by {' and '.join(files)} "
                                f"({os.path.relpath(batch, build)})")
    for problem in problems:
        print(problem)
    print(f"check_file_locals: {len(batches)} batches, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
