#!/usr/bin/env python3
"""Holds every table keyed by input to the keyed hash: no file of src/ but
the one header of hash tables names a standard hash container or std::hash.

Usage: check_hash_tables.py [SRC]   (SRC defaults to the src/ beside this script)

A table keyed by a caller's or a model's text, numbers, identifiers or values
must hash them under the process's key, or whoever picks the keys can put
them all in one chain (see src/support/hash_tables.h). The header holds a
type for each kind of key; a standard container or std::hash named anywhere
else is a table that may have slipped past it, so it is refused. Comments
and string literals are not read. The code is read as tokens, whatever
lines or spaces stand between them (`std ::` on one line, `hash<K>` on the
next), and through what makes a bare `hash` mean std's: `using namespace
std;` and a namespace alias of std (`namespace s = std;` then `s::hash`).
Prints one line per use, at the line where it starts, and exits 1 if there
is any.
"""

import os
import re
import sys

# The one file allowed to name them, relative to src/.
HEADER = "support/hash_tables.h"

CONTAINERS = {"unordered_map", "unordered_set", "unordered_multimap", "unordered_multiset"}
CONTAINER = "a standard hash container"
STD_HASH = "std::hash"

TOKEN = re.compile(r"[A-Za-z_]\w*|::|\S")
NAME = re.compile(r"[A-Za-z_]\w*")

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


def tokens(code):
    """(line number, token) of each identifier, `::` and other character."""
    line = 1
    for match in re.finditer(r"\n|" + TOKEN.pattern, code):
        if match.group() == "\n":
            line += 1
        else:
            yield line, match.group()


def uses(code):
    """(line number, what) of each use, in the order met: a container named
    anywhere; `hash` qualified by std or an alias of it, specialised as
    `struct hash<`, or bare before `<` once `using namespace std;` (or of an
    alias) was read. A using directive inside a block is taken for the rest
    of the file, which can only refuse more."""
    found = []
    toks = list(tokens(code))
    text = [t for _, t in toks]

    def at(k):
        return text[k] if 0 <= k < len(text) else ""

    def names_std(k):
        """Whether the tokens from k are `[::] std-or-alias ;`; returns the
        index past them or -1."""
        if at(k) == "::":
            k += 1
        return k + 2 if at(k) in std_names and at(k + 1) == ";" else -1

    def member_or_qualified(k):
        """Whether the name at k follows `::`, `.` or `->`."""
        return at(k - 1) in ("::", ".") or (at(k - 1) == ">" and at(k - 2) == "-")

    std_names = {"std"}
    std_open = False
    for i, (line, t) in enumerate(toks):
        if t in CONTAINERS:
            found.append((line, CONTAINER))
        elif t == "namespace" and NAME.fullmatch(at(i + 1)) and at(i + 2) == "=" and names_std(i + 3) >= 0:
            std_names.add(at(i + 1))
        elif t == "using" and at(i + 1) == "namespace" and names_std(i + 2) >= 0:
            std_open = True
        elif t == "hash":
            if at(i - 1) == "::" and at(i - 2) in std_names:
                found.append((toks[i - 2][0], STD_HASH))
            elif at(i - 1) == "struct" and at(i + 1) == "<":
                found.append((toks[i - 1][0], STD_HASH))
            elif std_open and at(i + 1) == "<" and not member_or_qualified(i):
                found.append((line, STD_HASH))
    return found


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
            lines = code.split("\n")
            # One line per line and kind, containers first, as the line reads.
            order = {CONTAINER: 0, STD_HASH: 1}
            for number, what in sorted(set(uses(code)), key=lambda u: (u[0], order[u[1]])):
                yield f"{rel}:{number}: {what} outside {HEADER}: {lines[number - 1].strip()}"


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
