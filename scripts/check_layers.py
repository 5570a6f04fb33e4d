#!/usr/bin/env python3
"""Checks that no library folder includes a header of a folder above it, and
that the files of one folder never include each other in a circle.

The layers, lowest first, are those of docs/ARCHITECTURE.md and of the order
in which the top-level CMakeLists.txt adds the folders. Folders on one level
(util, crypto and CLIB; protocol and settings) may not include each other
either, except where LEVEL_FRIENDS allows it. Within a folder, a header and
the source file of the same name are one unit; no unit may reach itself
again through the includes of others. Nor may the folders other than gui/
hold process-wide mutable state: an extern declaration without const, or a
variable defined at namespace or file scope without const or constexpr, or
a static variable inside a function or class body without them (a
conservative reading by regular expressions, not a compiler's), except the
few that MUTABLE_ALLOWLIST names with their reason. Prints every include
that goes up or sideways, every circle and every such variable, and exits 1
when there is one, 0 otherwise.

With --mutable-globals it lists only the mutable state: what is found (and
fails the run) and what the allowlist accepts.

Usage: scripts/check_layers.py [--mutable-globals] [source root]
"""
import os
import re
import sys

# One entry per level, lowest first; folders on one level sit side by side.
LEVELS = [
    ["util", "crypto", "CLIB"],
    ["net"],
    ["state"],
    ["protocol", "settings"],
    ["deployment"],
    ["road"],
    ["gui"],
    ["installer"],
]
# Side-by-side folders that may use each other's headers: (from, to).
LEVEL_FRIENDS = {("crypto", "util"), ("CLIB", "util")}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(path):
    """The layer folder a path belongs to (the longest that matches)."""
    best = None
    for level in LEVELS:
        for folder in level:
            if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
                best = folder
    return best


def level_of(folder):
    for index, level in enumerate(LEVELS):
        if folder in level:
            return index
    return None


def includes(root):
    """(path, its layer folder, line number, included path) for every quoted
    include of every header and source file of the layer folders."""
    for top in sorted({f.split("/")[0] for level in LEVELS for f in level}):
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.relpath(os.path.join(dirpath, name), root)
                source = folder_of(path)
                if source is None:
                    continue
                yield path, source, 0, None  # every file, also one without includes
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if m:
                            yield path, source, number, m.group(1)


def problems(root):
    found = []
    for path, source, number, included in includes(root):
        target = folder_of(included) if included else None
        if target is None or target == source:
            continue
        up = level_of(target) > level_of(source)
        side = (level_of(target) == level_of(source)
                and (source, target) not in LEVEL_FRIENDS)
        if up or side:
            kind = "up" if up else "sideways"
            found.append(f"{path}:{number}: includes {included} ({kind}: "
                         f"{source} -> {target})")
    return found


def units_and_includes(root):
    """{folder: {unit: set of units of the same folder it includes}}; a unit
    is a file's path without its ending (name.h and name.cpp are one)."""
    graph = {}
    for path, folder, _, included in includes(root):
        unit = os.path.splitext(path)[0]
        edges = graph.setdefault(folder, {}).setdefault(unit, set())
        if included and folder_of(included) == folder:
            target = os.path.splitext(included)[0]
            if target != unit:
                edges.add(target)
    return graph


def circles(root):
    """One line per circle of includes among the units of one folder."""
    found = []
    for folder, edges in sorted(units_and_includes(root).items()):
        # Tarjan's strongly connected components, iteratively.
        index, low, on_stack, stack, counter = {}, {}, set(), [], [0]
        for start in sorted(edges):
            if start in index:
                continue
            work = [(start, iter(sorted(edges.get(start, ()))))]
            index[start] = low[start] = counter[0]
            counter[0] += 1
            stack.append(start)
            on_stack.add(start)
            while work:
                node, children = work[-1]
                child = next(children, None)
                if child is not None:
                    if child not in index:
                        index[child] = low[child] = counter[0]
                        counter[0] += 1
                        stack.append(child)
                        on_stack.add(child)
                        work.append((child, iter(sorted(edges.get(child, ())))))
                    elif child in on_stack:
                        low[node] = min(low[node], index[child])
                    continue
                work.pop()
                if work:
                    low[work[-1][0]] = min(low[work[-1][0]], low[node])
                if low[node] == index[node]:
                    component = []
                    while True:
                        member = stack.pop()
                        on_stack.discard(member)
                        component.append(member)
                        if member == node:
                            break
                    if len(component) > 1:
                        found.append(f"circle in {folder}: " + " <-> ".join(sorted(component)))
    return found


# Mutable state that outlives a call: an extern declaration without const,
# a variable defined at namespace or file scope without const or constexpr,
# and a static variable of a function or class body without them. Only gui/
# (the toolkit's widgets and call-backs) may hold any, besides the variables
# named here, each with the reason it stays.
MUTABLE_ALLOWED = {"gui"}
LOG_SINK = "the log is the process's one sink, chosen once at start-up"
MUTABLE_ALLOWLIST = {
    ("util/log.cpp", "destination"): LOG_SINK,
    ("protocol/request_random.cpp", "generator"):
        "one random source for the process's request ids, seeded once",
    ("protocol/request_random.cpp", "lock"): "guards the one random source",
    ("net/host_address.cpp", "bounded"):
        "a fact of each thread's resolver (thread_local), set once per thread",
}
DECLARED_NAME = re.compile(r'([A-Za-z_]\w*)\s*(?:\[[^\]]*\]\s*)*(?:=[^;]*|\{[^;]*\})?;')
EXTERN = re.compile(r'^\s*extern\s+(?!"C")(?!.*\bconst\b)[^;(]*;')
# A static variable inside a function or class body: state that outlives
# the call as surely as a global does.
LOCAL_STATIC = re.compile(
    r'^\s*static\s+(?:thread_local\s+|inline\s+)*'
    r'(?!(?:const|constexpr)\b)'
    r'[A-Za-z_][\w:<>,\s\*&]*?[\s\*&]\**&?([A-Za-z_]\w*)\s*(?:\[[^\]]*\]\s*)*'
    r'(?:=|\{|;)')
SCOPE_VARIABLE = re.compile(
    r'^\s*(?:static\s+|thread_local\s+|inline\s+)*'
    r'(?!(?:const|constexpr|using|typedef|template|return|struct|class|enum|union|'
    r'namespace|extern|friend|public|private|protected|case|default|goto|delete|new)\b)'
    r'[A-Za-z_][\w:<>,\s\*&]*?[\s\*&]\**&?([A-Za-z_]\w*)\s*(?:\[[^\]]*\]\s*)*'
    r'(?:=[^;]*|\{[^;]*\})?;\s*(?://.*)?$')


def strip_comments(text):
    """The text without block and line comments and string literals."""
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    text = re.sub(r'"(?:\\.|[^"\\\n])*"', '""', text)
    return re.sub(r"//[^\n]*", "", text)


def scope_lines(text, inner=False):
    """(line number, line) of the lines at namespace or file scope: outside
    every function, class, enum and initialiser body (a namespace's braces do
    not count); with inner, the lines inside such a body instead."""
    depth = 0  # braces that are not a namespace's
    stack = []
    for number, line in enumerate(text.split("\n"), 1):
        if (depth > 0) == inner:
            yield number, line
        for ch in line:
            if ch == "{":
                before = line[:line.index("{")]
                is_namespace = re.search(r"\bnamespace\b[^{}]*$", before) is not None \
                    or re.match(r'^\s*extern\s+"C"', line) is not None
                stack.append(is_namespace and depth == 0)
                if not stack[-1]:
                    depth += 1
            elif ch == "}" and stack:
                if not stack.pop():
                    depth -= 1


def declared_name(line):
    """The name a declaration line declares (the identifier before its
    brackets, initialiser and semicolon), or None."""
    m = DECLARED_NAME.search(line)
    return m.group(1) if m else None


def mutable_globals(root, allowlist=None, allowed=None):
    """Every mutable extern and namespace- or file-scope variable of the layer
    folders outside MUTABLE_ALLOWED, as "path:line: text". Those that
    `allowlist` ({(path, name): reason}) names are left out, and appended to
    `allowed` (when given) with their reason."""
    allowlist = MUTABLE_ALLOWLIST if allowlist is None else allowlist
    found = []
    for top in sorted({f for level in LEVELS for f in level} - MUTABLE_ALLOWED):
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = strip_comments(f.read())
                for number, line in scope_lines(text):
                    if ("(" in line or ")" in line) and not EXTERN.match(line):
                        continue  # a function, a macro call or a declaration of one
                    if re.search(r"\b(?:const|constexpr)\b", line.split("=")[0]):
                        continue  # constant
                    if EXTERN.match(line) or (not line.lstrip().startswith("#") and
                                              SCOPE_VARIABLE.match(line)):
                        reason = allowlist.get((rel, declared_name(line)))
                        if reason is None:
                            found.append(f"{rel}:{number}: {line.strip()}")
                        elif allowed is not None:
                            allowed.append(f"{rel}:{number}: {line.strip()} (allowed: {reason})")
                for number, line in scope_lines(text, inner=True):
                    m = LOCAL_STATIC.match(line)
                    if not m or re.search(r"\b(?:const|constexpr)\b", line.split("=")[0]):
                        continue
                    reason = allowlist.get((rel, m.group(1)))
                    if reason is None:
                        found.append(f"{rel}:{number}: {line.strip()}")
                    elif allowed is not None:
                        allowed.append(f"{rel}:{number}: {line.strip()} (allowed: {reason})")
    return found


def main():
    args = [a for a in sys.argv[1:] if a != "--mutable-globals"]
    root = os.path.abspath(args[0] if args else os.path.join(os.path.dirname(__file__), ".."))
    allowed = []
    state = mutable_globals(root, allowed=allowed)
    if "--mutable-globals" in sys.argv[1:]:
        for line in state + allowed:
            print(line)
        print(f"{len(state)} mutable extern(s), namespace- or file-scope and static variable(s) outside gui/")
        return 1 if state else 0
    found = problems(root)
    loops = circles(root)
    for line in found + loops + state:
        print(line)
    if found:
        print(f"{len(found)} include(s) against the layer order (docs/ARCHITECTURE.md)")
    if loops:
        print(f"{len(loops)} circle(s) of includes inside a folder")
    if state:
        print(f"{len(state)} mutable extern(s), namespace- or file-scope and static variable(s) outside gui/")
    if found or loops or state:
        return 1
    print("every include follows the layer order, no folder's files include each other in a "
          "circle, and no folder outside gui/ holds mutable state but the allowlist's")
    return 0


if __name__ == "__main__":
    sys.exit(main())
