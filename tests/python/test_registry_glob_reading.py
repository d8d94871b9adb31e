"""The two readings of registry patterns held to their rules as written, on
drawn patterns: the plain glob rules of namespace_for, and the
gitignore-style rules of resolve_files, whose sets, alternatives and escapes
are those of the plain rules.

The reading here is written from the rules alone, as a translation into a
Python regular expression; it shares nothing with the module's reader.

Plain rules:
- a pattern matches the whole relative path, case-sensitively;
- `?` matches one character and `*` any run; both match `/`;
- `**` forming a whole path component: "**/" at the start also matches
  nothing, "/**" at the end matches everything below, "/**/" matches a
  single `/` or any run of directories; elsewhere `**` is `*`. Each
  alternative of a brace group begins and ends like a pattern of its own;
- a bracket set matches one character of the set, with ranges such as a-z;
  `!` or `^` first makes it match one character outside the set; a `]`
  first is a member, and so is a `-` that does not stand between two
  members;
- braces hold comma-separated alternatives;
- `\\` makes the next character literal, inside a set as well;
- an unclosed `[` or `{`, a `}` that closes nothing, a lone `\\` at the end
  and a range whose ends are reversed make the pattern invalid.

Gitignore-style rules: `*` alone stands for `/*`; `#` first makes a
comment; trailing blanks are dropped unless escaped; a leading `\\!` or
`\\#` is a literal `!` or `#`; `!` first excludes (so selects nothing); a
trailing `/` keeps directories only; a leading `/` anchors at the root, as
does any other `/`; with none the pattern matches a name at any depth (as if
"**/" stood in front); `*` and `?` never match `/`, while `**` (and the
pattern `**` alone) matches across directories."""
import json
import os
import random
import re

import pytest

import marrowquill as mq

REGISTRY = ".qel-registry.toml"


class Malformed(Exception):
    pass


# ------------------------------------------------------------ the reading


def read_set(p, i):
    """The set that begins after the `[` at p[i - 1]: its Python class and
    the index past its `]`."""
    negated = i < len(p) and p[i] in "!^"
    if negated:
        i += 1
    members = []  # each a (low, high) pair
    lone = False  # the last member is one character, which may begin a range
    waiting = False  # a "-" after a lone member waits for the range's end
    first = True
    while True:
        if i >= len(p):
            raise Malformed("unclosed set")
        c, escaped = p[i], False
        i += 1
        if c == "\\":
            if i >= len(p):
                raise Malformed("unclosed set")
            c, escaped = p[i], True
            i += 1
        if c == "]" and not escaped and not first:
            break
        first = False
        if c == "-" and not escaped and lone and not waiting:
            waiting = True
        elif waiting:
            low = members.pop()[0]
            if c < low:
                raise Malformed("reversed range")
            members.append((low, c))
            waiting = lone = False
        else:
            members.append((c, c))
            lone = True
    if waiting:
        members.append(("-", "-"))
    body = "".join(re.escape(lo) if lo == hi else f"{re.escape(lo)}-{re.escape(hi)}" for lo, hi in members)
    return ("[^" if negated else "[") + body + "]", i


def glob_regex(p, separator):
    """The regular expression of pattern `p`; `separator`: `*` and `?`
    never match `/`."""
    one = "[^/]" if separator else "."
    out = []
    depth = 0
    before = "start"  # what the last thing read was: "start" (of the pattern or an alternative), "/", or "other"
    i = 0
    while i < len(p):
        c = p[i]
        if c == "*":
            j = i
            while j < len(p) and p[j] == "*":
                j += 1
            after = p[j] if j < len(p) else "end"
            if depth > 0 and after in (",", "}"):
                after = "end"
            if j - i == 2 and before in ("start", "/") and after == "/":
                out.append("(?:.*/)?")  # no directories, or any that end in "/"
                i, before = j + 1, "/"
                continue
            if j - i == 2 and ((before == "/" and after == "end") or p == "**"):
                out.append(".*")
            else:
                out.append(f"{one}*" * (j - i))
            i, before = j, "other"
            continue
        i += 1
        if c == "?":
            out.append(one)
        elif c == "[":
            klass, i = read_set(p, i)
            out.append(klass)
        elif c == "{":
            depth += 1
            out.append("(?:")
            before = "start"
            continue
        elif c == "," and depth > 0:
            out.append("|")
            before = "start"
            continue
        elif c == "}":
            if depth == 0:
                raise Malformed("} closes nothing")
            depth -= 1
            out.append(")")
        elif c == "\\":
            if i >= len(p):
                raise Malformed("lone \\")
            c = p[i]
            i += 1
            out.append(re.escape(c))
        else:
            out.append(re.escape(c))
        before = "/" if c == "/" else "other"
    if depth > 0:
        raise Malformed("unclosed {")
    return "".join(out)


def plain_matches(pattern, path):
    return re.fullmatch(glob_regex(pattern, False), path, re.DOTALL) is not None


def gitignore_rule(line):
    """(regex, directories only) of a gitignore line, or None when it
    selects nothing."""
    if line == "*":
        line = "/*"
    if line.startswith("#"):
        return None
    end = i = 0  # blanks at the end go, unless escaped
    while i < len(line):
        if line[i] == "\\" and i + 1 < len(line):
            i += 2
            end = i
        else:
            i += 1
            end = i if line[i - 1] != " " else end
    line = line[:end]
    if not line:
        return None
    anchored = excluding = False
    if line.startswith("\\!") or line.startswith("\\#"):
        line = line[1:]
    else:
        if line.startswith("!"):
            line, excluding = line[1:], True
        if line.startswith("/"):
            line, anchored = line[1:], True
    only_directories = line.endswith("/")
    if only_directories:
        line = line[:-1]
        # "\/" at the end is that "/" written escaped
        if (len(line) - len(line.rstrip("\\"))) % 2 == 1:
            line = line[:-1]
    if not anchored and "/" not in line:
        line = "**/" + line
    regex = glob_regex(line, True)  # read even when excluding: a malformed one still fails
    return None if excluding else (regex, only_directories)


# ------------------------------------------------------------ the draw

NAMES = ["a", "b", "w", "ab", "\u00e9", "-", "]", "!", "^", ",", "x.qel"]
ESCAPES = ["\\*", "\\?", "\\[", "\\]", "\\{", "\\}", "\\,", "\\\\", "\\a", "\\-", "\\!", "\\/"]
SET_MEMBERS = ["a", "b", "w", "-", "]", "!", "^", "/", ",", "{", "\u00e9", "\\]", "\\-", "\\\\", "\\^", "\\!", "\\a"]


def draw_set(rng):
    body = rng.choice(["", "", "!", "^"])
    for _ in range(rng.randint(1, 3)):
        kind = rng.random()
        if kind < 0.3:
            low, high = sorted(rng.sample("abwx", 2))
            body += rng.choice([low, "\\" + low]) + "-" + rng.choice([high, "\\" + high])
        else:
            body += rng.choice(SET_MEMBERS)
    if rng.random() < 0.05:
        return "[" + body  # unclosed
    if rng.random() < 0.03:
        return "[b-a]"
    return "[" + body + "]"


def draw_pattern(rng, depth=0):
    out = []
    for _ in range(rng.randint(1, 6 if depth == 0 else 3)):
        kind = rng.random()
        if kind < 0.12:
            out.append("**")
        elif kind < 0.24:
            out.append("*")
        elif kind < 0.30:
            out.append("?")
        elif kind < 0.45:
            out.append("/")
        elif kind < 0.60:
            out.append(rng.choice(NAMES))
        elif kind < 0.72:
            out.append(draw_set(rng))
        elif kind < 0.82 and depth < 2:
            alternatives = [draw_pattern(rng, depth + 1) for _ in range(rng.randint(1, 3))]
            if rng.random() < 0.2:
                alternatives.append("")
            out.append("{" + ",".join(alternatives) + "}")
        elif kind < 0.95:
            out.append(rng.choice(ESCAPES))
        else:
            out.append(rng.choice(["{", "}", "[", "\\", ","]))  # malformed, mostly
    return "".join(out)


def draw_path(rng, pattern):
    """A relative path, half the time made from the pattern's own characters
    so that matches are common."""
    if rng.random() < 0.5:
        keep = [c for c in pattern if c not in "\\{},[]*?!^"] or ["a"]
        text = "".join(rng.choice(keep + ["a", "/", "]"]) for _ in range(rng.randint(0, 10)))
    else:
        text = "/".join("".join(rng.choice("abw\u00e9]-!^,{}*?[") for _ in range(rng.randint(1, 3)))
                        for _ in range(rng.randint(1, 4)))
    parts = [part for part in text.split("/") if part not in ("", ".", "..")]
    return "/".join(parts) or "a"


def write_registry(root, patterns):
    quoted = ", ".join(json.dumps(p) for p in patterns)
    with open(os.path.join(root, REGISTRY), "w", encoding="utf-8") as f:
        f.write(f'version = 1\n[[namespaces]]\nnamespace = "n"\npatterns = [{quoted}]\n')


def load_one(root, pattern):
    write_registry(root, [pattern])
    return mq.NamespaceRegistry.from_file(os.path.join(root, REGISTRY))


def disagreements_report(wrong, cases):
    shown = "\n".join(wrong[:15])
    return f"{len(wrong)} of {cases} cases disagree with the rules:\n{shown}"


# ------------------------------------------------------------ plain rules


@pytest.mark.parametrize("pattern, path, expected", [
    ("**/", "a.qel", False),
    ("**/", "a/b.qel", False),
    ("**", "a/b.qel", True),
    ("**/**", "a/b.qel", True),
    ("{**/**,x}", "a/b.qel", True),
    ("**/*.qel", "a.qel", True),
    ("src/**/", "src/a.qel", False),
    ("[\\]]/f.qel", "]/f.qel", True),
    ("[\\]]/f.qel", "\\/f.qel", False),
    ("[a\\-z].qel", "-.qel", True),
    ("[a\\-z].qel", "z.qel", True),
    ("[a\\-z].qel", "]", False),
    ("[a\\-z].qel", "b.qel", False),
    ("[!\\]]", "]", False),
    ("[!\\]]", "a", True),
    ("[\\\\]", "\\", True),
    ("[a-b-d]", "c", False),
    ("[a-b-d]", "-", True),
])
def test_plain_rule_cases(tmp_path, pattern, path, expected):
    assert plain_matches(pattern, path) == expected  # the reading here, against the rules' examples
    reg = load_one(str(tmp_path), pattern)
    # "\" in a path is read as "/", so that case is asked of the reading only.
    if "\\" not in path:
        assert reg.namespace_for(path, None) == ("n" if expected else "default")


def test_plain_reading_on_drawn_patterns(tmp_path):
    rng = random.Random(95)
    root = os.path.realpath(str(tmp_path))
    wrong, cases = [], 0
    for _ in range(2500):
        pattern = draw_pattern(rng)
        try:
            regex = re.compile(glob_regex(pattern, False), re.DOTALL)
        except Malformed:
            regex = None
        cases += 1
        try:
            reg = load_one(root, pattern)
        except RuntimeError as e:
            if regex is not None:
                wrong.append(f"{pattern!r}: refused ({e})")
            continue
        if regex is None:
            wrong.append(f"{pattern!r}: loaded, but malformed")
            continue
        for _ in range(12):
            path = draw_path(rng, pattern)
            cases += 1
            expected = "n" if regex.fullmatch(path) else "default"
            got = reg.namespace_for(path, False)
            if got != expected:
                wrong.append(f"{pattern!r} on {path!r}: {got}, the rules say {expected}")
    assert not wrong, disagreements_report(wrong, cases)


# ------------------------------------------------------------ gitignore rules

TREE_DIRS = ["a", "b", "w", "b\\", "a/b", "a/w", "]", "-", "a-b", "\u00e9", "w/a/b", "!x", "{a,b}", "[a]", "*", "a b"]
TREE_FILES = ["x.qel", "a\\", "w ", "a", "ab", "]", "-", "\u00e9.qel", "a,b", "#c", "!d", "b ", "*", "\\"]


def make_walk_tree(root):
    entries = {}  # relative path: whether a directory
    for d in TREE_DIRS:
        os.makedirs(os.path.join(root, d), exist_ok=True)
        parts = d.split("/")
        for k in range(1, len(parts) + 1):
            entries["/".join(parts[:k])] = True
    rng = random.Random(5)
    for d in [""] + TREE_DIRS:
        for f in rng.sample(TREE_FILES, 4):
            relative = f"{d}/{f}" if d else f
            if relative not in entries:
                open(os.path.join(root, relative), "w").close()
                entries[relative] = False
    entries[REGISTRY] = False
    return entries


def draw_line(rng):
    line = draw_pattern(rng)
    lead = rng.random()
    if lead < 0.08:
        line = "/" + line
    elif lead < 0.12:
        line = "\\!" + line
    elif lead < 0.14:
        line = "!" + line
    elif lead < 0.16:
        line = "#" + line
    trail = rng.random()
    if trail < 0.1:
        line += "/"
    elif trail < 0.25:
        line += rng.choice(["\\ ", "  ", "\\  ", "\\\\ ", "\\/", "\\\\/", " \\ "])
    return line


@pytest.mark.parametrize("line, selected", [
    ("[\\]]", ["]", "x/]"]),
    ("[a\\-z]", ["-", "a", "z"]),
    ("x/[\\w]", ["x/w"]),
    ("/[!\\]a-z]", ["-", "\\"]),
])
def test_gitignore_set_escapes(tmp_path, line, selected):
    root = os.path.realpath(str(tmp_path))
    for name in ["]", "-", "a", "b", "z", "\\", "x/]", "x/w", "x/b"]:
        os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
        open(os.path.join(root, name), "w").close()
    reg = load_one(root, line)
    assert sorted(b.path[len(root) + 1:] for b in reg.resolve_files(False)) == sorted(selected)


def test_gitignore_reading_on_drawn_patterns(tmp_path):
    rng = random.Random(121)
    root = os.path.realpath(str(tmp_path))
    entries = make_walk_tree(root)
    wrong, cases = [], 0
    for _ in range(700):
        line = draw_line(rng)
        try:
            glob_regex(line, False)
        except Malformed:
            continue  # the registry refuses it when it loads (held by the plain sweep)
        try:
            reg = load_one(root, line)
        except RuntimeError as e:
            wrong.append(f"{line!r}: refused ({e})")
            continue
        cases += 1
        try:
            rule = gitignore_rule(line)
        except Malformed:
            rule = "malformed"
        try:
            got = sorted(b.path[len(root) + 1:] for b in reg.resolve_files(False))
        except RuntimeError as e:
            if rule != "malformed":
                wrong.append(f"{line!r}: failed ({e})")
            continue
        if rule == "malformed":
            wrong.append(f"{line!r}: walked, but malformed")
            continue
        expected = [] if rule is None else sorted(
            e for e, is_dir in entries.items() if re.fullmatch(rule[0], e, re.DOTALL) and (is_dir or not rule[1]))
        if got != expected:
            extra = sorted(set(got) - set(expected))[:4]
            missing = sorted(set(expected) - set(got))[:4]
            wrong.append(f"{line!r}: selects {extra} beyond the rules, misses {missing}")
    assert cases > 400
    assert not wrong, disagreements_report(wrong, cases)
