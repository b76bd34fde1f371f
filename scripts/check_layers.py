#!/usr/bin/env python3
"""Fails on an include that points up the layers of src/.

Usage: check_layers.py SRC_DIR LAYER=BELOW,BELOW ...

Each LAYER is a folder of SRC_DIR; BELOW are the layers it builds on. A file of
a layer may include headers of its own folder and of the layers below it, and
nothing else of SRC_DIR. Every offending include is named with its file and
line; the exit status is 1 when there is one, 2 when the layers themselves
form a cycle.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/')


def parse_layers(args):
    layers = {}
    for arg in args:
        name, _, below = arg.partition("=")
        layers[name] = [b for b in below.split(",") if b]
    return layers


def find_cycle(layers):
    state = {}

    def visit(layer, path):
        if state.get(layer) == "open":
            return path[path.index(layer):] + [layer]
        if state.get(layer) == "done":
            return None
        state[layer] = "open"
        for below in layers.get(layer, []):
            cycle = visit(below, path + [layer])
            if cycle:
                return cycle
        state[layer] = "done"
        return None

    for layer in layers:
        cycle = visit(layer, [])
        if cycle:
            return cycle
    return None


def offending_includes(src, layers):
    for layer, below in layers.items():
        allowed = {layer, *below}
        folder = src / layer
        for path in sorted(folder.rglob("*")):
            if path.suffix not in (".h", ".cpp", ".in"):
                continue
            for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1)
                if target in layers and target not in allowed:
                    shown = path.relative_to(src.parent)
                    header = line.split('"')[1]
                    others = ", ".join(sorted(allowed))
                    yield f"{shown}:{number} includes {header}: {layer} may include only {others}"


def main(argv):
    if len(argv) < 2 or argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if len(argv) >= 2 else 2
    src = pathlib.Path(argv[1])
    layers = parse_layers(argv[2:])
    cycle = find_cycle(layers)
    if cycle:
        print("layers form a cycle: " + " -> ".join(cycle))
        return 2
    problems = list(offending_includes(src, layers))
    for problem in problems:
        print(problem)
    if not problems:
        print(f"{len(layers)} layers, every include points down")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
