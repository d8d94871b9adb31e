"""NamespaceRegistry's two operations on everyday and star-heavy patterns,
timed on one or more builds of the module:

    registry_globs.py DIR [DIR ...] [--runs 3]

Each DIR is a build/python folder (it holds a built marrowquill); each
build runs in a process of its own, over the same trees, and answers must
agree between builds. Times are CPU seconds, the best of `--runs`.

- everyday: 8,000 files in a tree up to 8 deep; 200 namespaces, each of two
  patterns of the shapes `**/w/**/*.qel`, `w/**/*v*.qel`, `**/{w,v}/*.qel`,
  `*/w[0-9]/**` and `w/**`; namespace_for on every file, and resolve_files.
- star-heavy: one pattern, `*a` 200 times then `*b`, over 800 files of
  about 245 bytes under 10 folders of 200 bytes; resolve_files, and
  namespace_for on 200 of the files."""
import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def write_registry(root, entries):
    with open(os.path.join(root, ".qel-registry.toml"), "w") as f:
        f.write("version = 1\n")
        for name, patterns in entries:
            quoted = ", ".join(json.dumps(p) for p in patterns)
            f.write(f'[[namespaces]]\nnamespace = "{name}"\npatterns = [{quoted}]\n')


def touch(root, relative):
    path = os.path.join(root, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, "w").close()


def everyday_tree(root):
    rng = random.Random(94)
    folders = [f"{c}{d}" for c in "wvxyz" for d in range(6)]
    files = set()
    while len(files) < 8000:
        depth = rng.randint(0, 7)
        name = f"f{rng.randrange(40)}" + rng.choice([".qel", ".qel", ".qel", ".md"])
        files.add("/".join([rng.choice(folders) for _ in range(depth)] + [name]))
    for f in files:
        touch(root, f)
    shapes = [
        lambda w, v, c: f"**/{w}/**/*.qel",
        lambda w, v, c: f"{w}/**/*{v}*.qel",
        lambda w, v, c: f"**/{{{w},{v}}}/*.qel",
        lambda w, v, c: f"*/{c}[0-9]/**",
        lambda w, v, c: f"{w}/**",
    ]
    entries = []
    for i in range(200):
        w, v, c = folders[i % 30], folders[(i * 7 + 3) % 30], "wvxyz"[i % 5]
        entries.append((f"ns{i}", [shapes[i % 5](w, v, c), shapes[(i + 2) % 5](w, v, c)]))
    write_registry(root, entries)
    return sorted(files)


def star_tree(root):
    files = []
    for k in range(10):
        folder = f"d{k}" + "a" * 198
        for i in range(80):
            files.append(f"{folder}/" + "a" * 40 + f"{i:02d}ab")
    for f in files:
        touch(root, f)
    write_registry(root, [("stars", ["*a" * 200 + "*b"])])
    return files


def work(runs):
    """Times each case on the module first on the path; prints
    {case: [seconds, digest of the answers]} as JSON."""
    sys.path.insert(0, HERE)
    import hashlib

    import marrowquill as mq
    from workloads.timing import clock, run_times

    out = {}
    for label, make, asked in (("everyday", everyday_tree, None), ("star-heavy", star_tree, 200)):
        tmp = tempfile.mkdtemp()
        try:
            root = os.path.realpath(tmp)
            files = make(root)
            reg = mq.NamespaceRegistry.from_file(os.path.join(root, ".qel-registry.toml"))
            queried = files if asked is None else files[:asked]

            def names():
                return [reg.namespace_for(f, False) for f in queried]

            def bindings():
                return [(b.path[len(root):], b.namespace) for b in reg.resolve_files(False)]

            for case, fn in ((f"{label}: namespace_for x {len(queried)}", names),
                             (f"{label}: resolve_files", bindings)):
                answer = clock(fn, cpu=True)[1]
                digest = hashlib.sha256(repr(answer).encode()).hexdigest()[:12]
                out[case] = [run_times(fn, runs, cpu=True)[0], digest]
        finally:
            shutil.rmtree(tmp)
    print(json.dumps(out))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dirs", nargs="*")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--work", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.work:
        work(args.runs)
        return
    results = []
    for d in args.dirs:
        env = dict(os.environ, PYTHONPATH=os.path.abspath(d))
        done = subprocess.run([sys.executable, __file__, "--work", "--runs", str(args.runs)], env=env,
                              capture_output=True, text=True, check=True)
        results.append(json.loads(done.stdout))
    cases = list(results[0])
    print(f"{'case':40}" + "".join(f"{os.path.basename(os.path.dirname(os.path.dirname(os.path.abspath(d))))[:14]:>16}"
                                   for d in args.dirs))
    for case in cases:
        row = f"{case:40}" + "".join(f"{r[case][0]:15.3f}s" for r in results)
        if len({r[case][1] for r in results}) > 1:
            row += "  answers differ"
        print(row)


if __name__ == "__main__":
    main()
