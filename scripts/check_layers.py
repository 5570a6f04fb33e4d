#!/usr/bin/env python3
"""Checks that no library folder includes a header of a folder above it, and
that the files of one folder never include each other in a circle.

The layers, lowest first, are those of docs/ARCHITECTURE.md and of the order
in which the top-level CMakeLists.txt adds the folders. Folders on one level
(util, crypto and CLIB; protocol and settings) may not include each other
either, except where LEVEL_FRIENDS allows it. Within a folder, a header and
the source file of the same name are one unit; no unit may reach itself
again through the includes of others. Prints every include that goes up or
sideways and every circle, and exits 1 when there is one, 0 otherwise.

Usage: scripts/check_layers.py [source root]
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


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    found = problems(os.path.abspath(root))
    loops = circles(os.path.abspath(root))
    for line in found + loops:
        print(line)
    if found:
        print(f"{len(found)} include(s) against the layer order (docs/ARCHITECTURE.md)")
    if loops:
        print(f"{len(loops)} circle(s) of includes inside a folder")
    if found or loops:
        return 1
    print("every include follows the layer order, and no folder's files include each other in a circle")
    return 0


if __name__ == "__main__":
    sys.exit(main())
