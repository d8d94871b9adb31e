#!/usr/bin/env python3
"""Holds every table keyed by input to the keyed hash: no file of src/ but
the one header of hash tables names a standard hash container or std::hash.

Usage: check_hash_tables.py [SRC]   (SRC defaults to the src/ beside this script)

A table keyed by a caller's or a model's text, numbers, identifiers or values
must hash them under the process's key, or whoever picks the keys can put
them all in one chain (see src/support/hash_tables.h). The header holds a
type for each kind of key; a standard container or std::hash named anywhere
else is a table that may have slipped past it, so it is refused. Comments
and string literals are not read. Prints one line per use and exits 1 if
there is any.
"""

import os
import re
import sys

# The one file allowed to name them, relative to src/.
HEADER = "support/hash_tables.h"

REFUSED = [
    (re.compile(r"\bunordered_(?:multi)?(?:map|set)\b"), "a standard hash container"),
    (re.compile(r"\bstd\s*::\s*hash\b|\bstruct\s+hash\s*<|\busing\s+std\s*::\s*hash\b"), "std::hash"),
]

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inc")


def code_of(text):
    """The text with comments and string and character literals blanked,
    lines kept where they were."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            k = text.find("(", i + 2)
            delimiter = text[i + 2:k] if k >= 0 else ""
            j = text.find(")" + delimiter + '"', k + 1) if k >= 0 else -1
            j = n if j < 0 else j + len(delimiter) + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def findings(src):
    for root, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            if rel == HEADER:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                code = code_of(f.read())
            for number, line in enumerate(code.split("\n"), 1):
                for pattern, what in REFUSED:
                    if pattern.search(line):
                        yield f"{rel}:{number}: {what} outside {HEADER}: {line.strip()}"


def main(argv):
    src = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    found = list(findings(src))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} table(s) keyed outside {HEADER}: use its types, keyed per process")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
