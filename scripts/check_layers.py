#!/usr/bin/env python3
"""Checks that no library folder includes a header of a folder above it.

The layers, lowest first, are those of docs/ARCHITECTURE.md and of the order
in which the top-level CMakeLists.txt adds the folders. Folders on one level
(util, crypto and CLIB; protocol and settings) may not include each other
either, except where LEVEL_FRIENDS allows it. Prints every include that goes
up or sideways and exits 1 when there is one, 0 otherwise.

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


def problems(root):
    found = []
    for top in sorted({f.split("/")[0] for level in LEVELS for f in level}):
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.relpath(os.path.join(dirpath, name), root)
                source = folder_of(path)
                if source is None:
                    continue
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = folder_of(m.group(1))
                        if target is None or target == source:
                            continue
                        up = level_of(target) > level_of(source)
                        side = (level_of(target) == level_of(source)
                                and (source, target) not in LEVEL_FRIENDS)
                        if up or side:
                            kind = "up" if up else "sideways"
                            found.append(f"{path}:{number}: includes {m.group(1)} ({kind}: "
                                         f"{source} -> {target})")
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    found = problems(os.path.abspath(root))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) against the layer order (docs/ARCHITECTURE.md)")
        return 1
    print("every include follows the layer order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
