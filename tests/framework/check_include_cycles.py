#!/usr/bin/env python3
"""The framework's folders include each other one way only: a folder that reaches itself through
the includes of others is named with its cycle.

  check_include_cycles.py FRAMEWORK_DIR
"""
import os
import re
import sys

root = sys.argv[1]
folders = sorted(d for d in os.listdir(root) if os.path.isdir(os.path.join(root, d)))
edges = {d: set() for d in folders}
for d in folders:
    for name in os.listdir(os.path.join(root, d)):
        with open(os.path.join(root, d, name), errors="replace") as f:
            for line in f:
                m = re.match(r'\s*#\s*include\s+"([a-z_]+)/', line)
                if m and m.group(1) != d and m.group(1) in edges:
                    edges[d].add(m.group(1))


def path(start, goal, seen):
    for nxt in sorted(edges[start]):
        if nxt == goal:
            return [start, goal]
        if nxt not in seen:
            seen.add(nxt)
            rest = path(nxt, goal, seen)
            if rest:
                return [start] + rest
    return None


cycles = {tuple(p) for d in folders if (p := path(d, d, set()))}
for c in sorted(cycles):
    print("folders including each other: " + " -> ".join(c))
sys.exit(1 if cycles else 0)
