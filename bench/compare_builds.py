"""Every drawn key walk timed on two builds of the module, and each shape
that is more than 1.5 times slower on one than on the other listed:

    compare_builds.py DIR_A DIR_B [--size 1000] [--runs 3] [--ratio 1.5] [--only w086 --only "engine 618"]

DIR_A and DIR_B are build/python folders (each holds a built marrowquill).
Each build runs in a process of its own, over the same shapes and data: the
drawn shapes of tests/python/test_evaluation_key_engine.py (`engine <i>`),
and of test_evaluation_key_shapes_by_record.py (`w<i>`, and the walks found
reading every pair, by label), each on its own data at `--size` flows and a
quarter as many entities, three-valued. A shape's time is the best of
`--runs` evaluations after a first one (CPU time: the machine is shared);
those listed are timed again, with more runs, in both builds, and kept only
if still as much slower, so that one busy moment lists nothing. A shape
whose outcome differs between the builds is listed apart."""
import argparse
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.join(HERE, "..", "tests", "python")


# ---------------------------------------------------------------- worker
def shapes():
    """(id, policy text, data key, graph maker) for every drawn shape."""
    import test_evaluation_key_engine as engine
    from key_graphs import lanes_growth_graph
    import test_evaluation_key_shapes_by_record as by_record
    from test_evaluation import policy

    out = []
    for i, shape in enumerate(engine.SHAPES):
        out.append((f"engine {i}", policy(engine.place(shape)), ("engine", shape["keys"]),
                    lambda n, kind=shape["keys"]: lanes_growth_graph(n, kind)[0]))
    for label, shape in sorted(by_record.SHAPES.items()):
        out.append((label, policy(by_record.place(shape)), ("by record", shape["keys"], shape["levels"]),
                    lambda n, s=shape: by_record.key_graph(n, s["keys"], s["levels"])))
    for label, (expression, keys, levels) in sorted(by_record.FOUND.items()):
        out.append((label, policy(expression), ("by record", keys, levels),
                    lambda n, k=keys, lv=levels: by_record.key_graph(n, k, lv)))
    return out


def work(size, runs, only):
    """Times every shape (or those in `only`) on the module first on the
    path; prints {id: [seconds, outcome]} as JSON."""
    sys.path.insert(0, TESTS)
    sys.path.insert(0, HERE)
    from workloads.timing import clock, run_times

    graphs = {}
    out = {}
    for label, text, data, make in shapes():
        if only is not None and label not in only:
            continue
        if data not in graphs:
            graphs[data] = make(size)
            graphs[data].set_evaluation_mode(True)
        g = graphs[data]

        def evaluate():
            try:
                r = g.evaluate_policy(text)
            except ValueError as e:
                return f"error: {e}"
            return str(r.is_satisfied_tristate)

        first, answer = clock(evaluate, cpu=True)
        # A walk that takes long is timed once more, not `runs` times.
        best = min(first, run_times(evaluate, runs if first < 0.5 else 1, cpu=True)[0])
        out[label] = [best, answer]
    print(json.dumps(out))


# ------------------------------------------------------------------ main
def times_of(build, size, runs, only=None):
    env = {**os.environ, "PYTHONPATH": os.path.abspath(build)}
    args = [sys.executable, os.path.abspath(__file__), "--worker", "--size", str(size), "--runs", str(runs)]
    if only is not None:
        args += ["--only", json.dumps(sorted(only))]
    done = subprocess.run(args, env=env, check=True, capture_output=True, text=True)
    return json.loads(done.stdout.splitlines()[-1])


def slower(a, b, ratio, floor):
    """The shapes more than `ratio` times slower in b than in a, the slower
    time above `floor` seconds."""
    return {label for label in a if label in b and b[label][0] > ratio * a[label][0] and b[label][0] > floor}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("builds", nargs="*")
    parser.add_argument("--size", type=int, default=1000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--ratio", type=float, default=1.5)
    parser.add_argument("--floor", type=float, default=2e-4, help="seconds below which no time is compared")
    parser.add_argument("--worker", action="store_true")
    parser.add_argument("--only", action="append", help="a shape id to time (again for more); the worker takes a JSON list")
    args = parser.parse_args()
    if args.worker:
        work(args.size, args.runs, None if args.only is None else set(json.loads(args.only[0])))
        return
    if not args.builds:
        # Run among the other benches, with no builds named: nothing to compare.
        print("compare_builds.py DIR_A DIR_B: two build/python folders to compare")
        return
    if len(args.builds) != 2:
        parser.error("two build/python folders")
    a_dir, b_dir = args.builds
    only = None if args.only is None else set(args.only)
    a, b = times_of(a_dir, args.size, args.runs, only), times_of(b_dir, args.size, args.runs, only)
    # Those listed timed again, in turns, with more runs.
    again = slower(a, b, args.ratio, args.floor) | slower(b, a, args.ratio, args.floor)
    if again:
        for _ in range(2):
            a2, b2 = times_of(a_dir, args.size, 2 * args.runs + 1, again), times_of(b_dir, args.size,
                                                                                  2 * args.runs + 1, again)
            for label in again:
                a[label][0] = min(a[label][0], a2[label][0])
                b[label][0] = min(b[label][0], b2[label][0])
    print(f"A = {a_dir}\nB = {b_dir}\n{len(a)} shapes at {args.size} flows x {args.size // 4} entities, "
          f"best CPU time (ratio = slower / faster)")
    total_a, total_b = sum(t for t, _ in a.values()), sum(t for t, _ in b.values())
    print(f"all shapes: A {total_a:.3f} s, B {total_b:.3f} s")
    for name, first, second in (("B", a, b), ("A", b, a)):
        listed = sorted(slower(first, second, args.ratio, args.floor), key=lambda s: first[s][0] / second[s][0])
        print(f"\nslower in {name} by more than {args.ratio}x: {len(listed)}")
        for label in listed:
            print(f"  {label:72} A {a[label][0] * 1e3:9.3f} ms  B {b[label][0] * 1e3:9.3f} ms"
                  f"  x{second[label][0] / first[label][0]:6.1f}")
    differ = sorted(label for label in a if label in b and a[label][1] != b[label][1])
    print(f"\noutcomes that differ: {len(differ)}")
    for label in differ:
        print(f"  {label:72} A {a[label][1][:60]!r}  B {b[label][1][:60]!r}")


if __name__ == "__main__":
    main()
