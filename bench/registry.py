"""NamespaceRegistry against the same selection done in plain Python, in one
run, on a generated tree of 20k files with four entries of two patterns each:

- resolve_files: one os.walk per pattern, each entry's path matched with a
  compiled `re` regex, settled by specificity and name, sorted by components;
- namespace_for, 100k calls: os.path.realpath of the path joined to the root,
  then re.fullmatch per entry, settled the same way.

Both sides must give the same answers; the ratios are ours / reference."""
import os
import re
import shutil
import tempfile

import marrowquill as mq
from workloads.timing import best_of

ENTRIES = [
    ("sales", ["sales/**", "src/sales/*.qel"]),
    ("billing", ["billing/**", "src/billing/**"]),
    ("docs", ["docs/**", "*.md"]),
    ("core", ["src/**", "lib/*.qel"]),
]

# The gitignore reading of each pattern (walked entries, "*" stops at "/").
WALK_REGEX = {
    "sales/**": r"sales/.+", "src/sales/*.qel": r"src/sales/[^/]*\.qel",
    "billing/**": r"billing/.+", "src/billing/**": r"src/billing/.+",
    "docs/**": r"docs/.+", "*.md": r"(?:.*/)?[^/]*\.md",
    "src/**": r"src/.+", "lib/*.qel": r"lib/[^/]*\.qel",
}
# The plain reading (namespace_for: "*" crosses "/").
PLAIN_REGEX = {
    "sales/**": r"sales/.*", "src/sales/*.qel": r"src/sales/.*\.qel",
    "billing/**": r"billing/.*", "src/billing/**": r"src/billing/.*",
    "docs/**": r"docs/.*", "*.md": r".*\.md",
    "src/**": r"src/.*", "lib/*.qel": r"lib/.*\.qel",
}


def specificity(pattern):
    m = re.search(r"[*?\[\\\]{}]", pattern)
    return len(pattern.encode()) if m is None else len(pattern[: m.start()].encode())


def make_tree(root):
    dirs = []
    for top in ["sales", "billing", "docs", "lib", "src/sales", "src/billing", "src/core", "misc"]:
        for i in range(25):
            dirs.append(f"{top}/d{i:02d}")
    files = []
    per_dir = 20000 // len(dirs)
    for d in dirs:
        os.makedirs(os.path.join(root, d), exist_ok=True)
        for j in range(per_dir):
            ext = ".md" if j % 7 == 0 else ".qel"
            files.append(f"{d}/f{j:03d}{ext}")
    for f in files:
        open(os.path.join(root, f), "w").close()
    for top in ["sales", "billing", "docs", "lib", "src", "misc"]:
        for j in range(10):
            files.append(f"{top}/t{j}.qel")
            open(os.path.join(root, f"{top}/t{j}.qel"), "w").close()
    with open(os.path.join(root, ".qel-registry.toml"), "w") as f:
        f.write("version = 1\n")
        for name, patterns in ENTRIES:
            quoted = ", ".join(f'"{p}"' for p in patterns)
            f.write(f'[[namespaces]]\nnamespace = "{name}"\npatterns = [{quoted}]\n')
    return files


def reference_resolve(root):
    claims = {}
    prefix = len(root) + 1
    for name, patterns in ENTRIES:
        level = max(specificity(p) for p in patterns)
        for pattern in patterns:
            match = re.compile(WALK_REGEX[pattern]).fullmatch
            for dirpath, dirnames, filenames in os.walk(root):
                for entry in dirnames + filenames:
                    path = dirpath + "/" + entry
                    if not match(path[prefix:]):
                        continue
                    held = claims.get(path)
                    if held is None or held[1] < level or (held[1] == level and name < held[0]):
                        claims[path] = (name, level)
    return [(p, claims[p][0]) for p in sorted(claims, key=lambda p: p.split("/"))]


def reference_namespace_for(root, compiled, path):
    full = os.path.realpath(os.path.join(root, path))
    if not full.startswith(root + "/"):
        return "default"
    rel = full[len(root) + 1:]
    best, names = 0, []
    for name, level, regexes in compiled:
        if any(r.fullmatch(rel) for r in regexes):
            if level > best:
                best, names = level, [name]
            elif level == best:
                names.append(name)
    return min(names) if names else "default"


def main():
    tmp = tempfile.mkdtemp()
    try:
        root = os.path.realpath(tmp)
        files = make_tree(root)
        reg = mq.NamespaceRegistry.from_file(os.path.join(root, ".qel-registry.toml"))

        ours = [(b.path, b.namespace) for b in reg.resolve_files(False)]
        ours_t = best_of(lambda: [(b.path, b.namespace) for b in reg.resolve_files(False)])
        ref = reference_resolve(root)
        ref_t = best_of(lambda: reference_resolve(root))
        assert ours == ref, "resolve_files differs from the reference"

        queries = [files[(i * 7919) % len(files)] for i in range(100000)]
        compiled = [(name, max(specificity(p) for p in patterns), [re.compile(PLAIN_REGEX[p]) for p in patterns])
                    for name, patterns in ENTRIES]
        ns_ours = [reg.namespace_for(q, False) for q in queries]
        ns_ours_t = best_of(lambda: [reg.namespace_for(q, False) for q in queries])
        ns_ref = [reference_namespace_for(root, compiled, q) for q in queries]
        ns_ref_t = best_of(lambda: [reference_namespace_for(root, compiled, q) for q in queries])
        assert ns_ours == ns_ref, "namespace_for differs from the reference"

        print(f"tree: {len(files)} files, {len(ours)} bindings")
        print(f"{'case':34} {'ours ms':>9} {'Python ms':>10} {'ratio':>6}")
        print(f"{'resolve_files (8 walks)':34} {ours_t * 1e3:9.1f} {ref_t * 1e3:10.1f} {ours_t / ref_t:6.2f}")
        print(f"{'namespace_for x 100k':34} {ns_ours_t * 1e3:9.1f} {ns_ref_t * 1e3:10.1f} {ns_ours_t / ns_ref_t:6.2f}")
    finally:
        shutil.rmtree(tmp)


if __name__ == "__main__":
    main()
