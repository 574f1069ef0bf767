#!/usr/bin/env python3
"""Fails when an include in src/ points against the flow of the layers, or
when modules (a header and its source) include one another in a circle.

The layers, lowest first; a file may include its own folder's headers and
those of the folders before it:

    base tally logs params net config analysis html intake
"""
import pathlib
import re
import sys

LAYERS = ["base", "tally", "logs", "params", "net", "config", "analysis", "html", "intake"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    rank = {name: i for i, name in enumerate(LAYERS)}
    problems = []
    graph = {}  # module ("folder/name") -> modules it includes
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        rel = path.relative_to(src)
        folder = rel.parts[0]
        if folder not in rank:
            problems.append(f"{rel}: folder '{folder}' is not a known layer")
            continue
        module = str(rel.with_suffix(""))
        for target in INCLUDE.findall(path.read_text(errors="replace")):
            parts = pathlib.PurePosixPath(target).parts
            if len(parts) != 2 or parts[0] not in rank:
                problems.append(f"{rel}: include \"{target}\" names no layer's header")
                continue
            if rank[parts[0]] > rank[folder]:
                problems.append(f"{rel}: includes \"{target}\" from the higher layer '{parts[0]}'")
            other = str(pathlib.PurePosixPath(target).with_suffix(""))
            if other != module:
                graph.setdefault(module, set()).add(other)

    # Circles between modules.
    state = {}
    stack = []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == 1:
                circle = stack[stack.index(nxt):] + [nxt]
                problems.append("modules include one another: " + " -> ".join(circle))
            elif nxt not in state:
                visit(nxt)
        stack.pop()
        state[node] = 2

    for node in sorted(graph):
        if node not in state:
            visit(node)

    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} layering problem(s); layers, lowest first: {' '.join(LAYERS)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
