#!/usr/bin/env python3
"""Which folder library calls which: the symbols each libpsxv_X.a leaves
undefined, matched to the library that defines them. Each edge is marked
"up" when it runs against the layer order of docs/layers.md.

  scripts/layer-graph.py [BUILD]            one line per library, then the totals
  scripts/layer-graph.py [BUILD] FROM TO    the symbols behind one edge
"""
import collections
import pathlib
import subprocess
import sys

# The layer order, lowest first (docs/layers.md says why).
ORDER = ("base platform config disc machine devices gte gpu core enhance gl mods overlay "
         "netplay state present debug launcher host").split()


def symbols(archive, *flags):
    out = subprocess.run(["nm", "-C", *flags, str(archive)], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        # "ADDRESS KIND NAME", or "KIND NAME" for an undefined one; a demangled name holds spaces.
        head, _, rest = line.strip().partition(" ")
        if len(head) == 1:
            yield head, rest
        elif rest[1:2] == " ":
            yield rest[0], rest[2:]


def graph(folder):
    libs = [name for name in ORDER if (folder / f"libpsxv_{name}.a").exists()]
    defined, wanted = {}, {}
    for name in libs:
        archive = folder / f"libpsxv_{name}.a"
        # Weak and vague definitions (inline functions, templates) belong to no one library.
        for kind, sym in symbols(archive, "--defined-only", "-g"):
            if kind in "TDBR":
                defined.setdefault(sym, name)
        wanted[name] = {sym for kind, sym in symbols(archive, "-u") if kind == "U"}
    edges = collections.defaultdict(lambda: collections.defaultdict(set))
    for name in libs:
        for sym in wanted[name]:
            owner = defined.get(sym)
            if owner and owner != name:
                edges[name][owner].add(sym)
    return libs, edges


def main(argv):
    folder = pathlib.Path(argv[0] if len(argv) in (1, 3) else "build") / "runtime"
    libs, edges = graph(folder)
    if len(argv) >= 2:
        for sym in sorted(edges[argv[-2]][argv[-1]]):
            print("  ", sym)
        return
    up_edges = up_syms = 0
    for name in libs:
        row = []
        for dest, syms in sorted(edges[name].items(), key=lambda kv: ORDER.index(kv[0])):
            up = ORDER.index(dest) > ORDER.index(name)
            up_edges += up
            up_syms += len(syms) * up
            row.append(f"{dest}({len(syms)}){' up' if up else ''}")
        print(f"{name} -> {', '.join(row)}")
    print(f"{sum(len(d) for d in edges.values())} edges, {up_edges} running up with {up_syms} symbols")


if __name__ == "__main__":
    main(sys.argv[1:])
