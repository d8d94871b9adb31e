#!/usr/bin/env python3
"""Checks every include line of src/ against the layer map of DESIGN.md.

Usage: check_layers.py [SRC]   (SRC defaults to the src/ beside this script)

Prints one line per include that breaks the map and exits 1 if there is any.
Include paths are rooted at src/ ("graph/graph.h"), so the first folder of a
path names the folder it comes from; a projection target is
"projection/<target>", and every folder of src/parser/ counts as "parser".
"""

import os
import re
import sys

# The layers from the top down. A folder may include the folders of every
# layer below its own; folders in one layer are peers and include none of
# each other. "projection/*" stands for every target folder.
LAYERS = [
    ["python"],
    ["projection/*"],
    ["projection"],
    ["calm"],
    ["module"],
    ["formatter"],
    ["parser"],
    ["semantic_pack"],
    ["authority"],
    ["registry"],
    ["evaluation"],
    ["graph"],
    ["policy"],
    ["units", "identity"],
    ["support"],
]

# Folders that may include less than every layer below them.
ONLY = {
    "semantic_pack": {"support"},
    "authority": {"support"},
    "registry": {"support"},
    "support": set(),
}

# The model, which knows neither its text form nor its printer.
MODEL = {"graph", "policy"}
TEXT_AND_PRINTER = {"parser", "formatter"}

# The reference evaluator, and the headers of src/evaluation/ beside it that
# it reads: what operators, numbers and records mean, not how a fast route
# finds it; and the tally its walks over records count into, as every walk's do.
REFERENCE = "evaluation/reference/"
REFERENCE_READS = {
    "evaluation/eval_numbers.h",
    "evaluation/evaluation_work.h",
    "evaluation/nesting_guard.h",
    "evaluation/operator_truth.h",
    "evaluation/record_kinds.h",
    "evaluation/records.h",
    "evaluation/records_walk.h",
    "evaluation/registry_lock.h",
    "evaluation/runtime_value.h",
}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
PYTHON_HEADER = re.compile(r"(^|/)Python\.h$")


def layer_index():
    index = {}
    for depth, layer in enumerate(LAYERS):
        for folder in layer:
            index[folder] = depth
    return index


LAYER_OF = layer_index()


def is_target(folder):
    return folder.startswith("projection/")


def layer_key(folder):
    return "projection/*" if is_target(folder) else folder


def folder_of(path):
    """The map's folder of a path relative to src/, or None if it has none."""
    parts = path.split("/")
    if len(parts) < 2:
        return None
    if parts[0] == "projection" and len(parts) > 2:
        return "projection/" + parts[1]
    if parts[0] == "parser":
        return "parser"
    return parts[0] if parts[0] in LAYER_OF else None


def is_below(folder, other):
    """Whether `other` sits in a layer below `folder`'s."""
    return LAYER_OF[layer_key(other)] > LAYER_OF[layer_key(folder)]


def include_findings(path, folder, included):
    """The reasons an include of `included` from `path` in `folder` breaks the map."""
    reasons = []
    if PYTHON_HEADER.search(included):
        if folder != "python":
            reasons.append("only src/python/ includes Python.h")
        return reasons
    to = folder_of(included)
    if to is None:
        return ["includes a path outside the folders of the layer map"]
    if included.startswith("parser/build/") and folder != "parser":
        reasons.append("code outside src/parser/ includes parser/build/ internals")
    if path.startswith("parser/peg/") and included.startswith("parser/") and not included.startswith("parser/peg/"):
        reasons.append("parser/peg/ knows no QEL: it includes nothing else of the parser")
    if folder == to:
        return reasons
    if folder == "support":
        reasons.append("src/support/ includes nothing else of src/")
    elif is_target(folder) and is_target(to):
        reasons.append("a projection target includes another target (" + folder + " -> " + to + ")")
    elif folder in MODEL and to in TEXT_AND_PRINTER:
        reasons.append("the model (" + folder + ") knows neither its text form nor its printer (" + to + ")")
    elif folder in ONLY and to not in ONLY[folder]:
        reasons.append(folder + " includes only " + ", ".join(sorted(ONLY[folder])))
    elif not is_below(folder, to):
        reasons.append(folder + " may not include " + to + ": it is not below " + folder + " in the layer map")
    return reasons


def quoted_includes(src, path):
    """The (line number, path) of each quoted include of the file at `path`
    under `src`; none when it is not there."""
    full = os.path.join(src, path)
    if not os.path.isfile(full):
        return []
    with open(full, encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    return [(n, m.group(2)) for n, line in enumerate(lines, 1) if (m := INCLUDE.match(line)) and m.group(1) == '"']


def reference_findings(src, path):
    """The headers of src/evaluation/ outside those the reference reads that
    the reference file `path` includes, directly or through headers, each
    once with the chain that reaches it."""
    findings = []
    for number, first in quoted_includes(src, path):
        chain = {first: [first]}  # each header reached, by the includes that reach it
        work = [first]
        while work:
            header = work.pop()
            if header.startswith("evaluation/") and not header.startswith(REFERENCE) \
                    and header not in REFERENCE_READS:
                through = " through " + " -> ".join(chain[header][:-1]) if len(chain[header]) > 1 else ""
                findings.append(path + ":" + str(number) + ': includes "' + header + '"' + through +
                                ": the reference evaluator shares no fast route's code")
                continue
            for _, included in quoted_includes(src, header):
                if included not in chain:
                    chain[included] = chain[header] + [included]
                    work.append(included)
    return findings


def check(src):
    """The findings under `src` as printable lines, in path order, and those
    the temporary list allows."""
    findings = []
    edges = {}  # (from folder, to folder) -> first include line that makes it
    for root, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            full = os.path.join(root, name)
            path = os.path.relpath(full, src).replace(os.sep, "/")
            folder = folder_of(path)
            with open(full, encoding="utf-8", errors="replace") as f:
                lines = f.read().splitlines()
            includes = [(n, m) for n, line in enumerate(lines, 1) if (m := INCLUDE.match(line))]
            if includes and folder is None:
                findings.append(path + ": a folder that is not in the layer map")
                continue
            for number, match in includes:
                included = match.group(2)
                if match.group(1) == "<" and not PYTHON_HEADER.search(included):
                    continue
                where = path + ":" + str(number) + ': includes "' + included + '": '
                to = folder_of(included)
                for reason in include_findings(path, folder, included):
                    findings.append(where + reason)
                if to is not None and to != folder:
                    edges.setdefault((folder, to), where.rstrip(": "))
            if path.startswith(REFERENCE):
                findings.extend(reference_findings(src, path))
    for (a, b), first in sorted(edges.items()):
        if a < b and (b, a) in edges:
            findings.append(a + " and " + b + " include each other: " + first + " and " + edges[(b, a)])
    return findings


def main(argv):
    src = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    findings = check(os.path.normpath(src))
    for line in findings:
        print(line)
    if findings:
        print(str(len(findings)) + " finding(s): includes that break the layer map of DESIGN.md", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
