"""Policies tied on modality and priority, each scored on a profile of 20
dimensions, decided by one `evaluate_authority` call: the drawn mixes of
scores that the weighing of tied policies must sort out, at n and 4n, on one build or
on several side by side.

    tied_scores.py [DIR ...] [--sizes 16000 64000] [--runs 3] [--only MIX]

Each DIR is a build/python folder holding a built marrowquill (default: the
module first on the path). Each mix, size and build runs in a process of
its own; a row prints the CPU time of the call on each build (the best of
`--runs`, or of one run when it takes over two seconds), the ratio of each
to the first, the peak resident memory one call adds, and whether the
decisions agree (the trace with its fresh ids and clock readings masked).

The mixes: every policy holding all 20 dimensions with counts 1 or 2, the
dimensions counting 2 drawn at random, drawn as 10 of 20 (equal sums: no
policy dominates another), 10 or 11 of 20 (each 10 under a few 11s), or one
by one; policies holding a random 10 of the 20 dimensions, or 11, or 10 or
11, counting 1 or 2 each; nested scores (the first k dimensions) and equal
ones. A policy counts 2 on a dimension `dNN` by the keys `dNN.a` and
`dNN.b`, 1 by `dNN` alone."""
import argparse
import hashlib
import json
import os
import random
import re
import subprocess
import sys
import time

DIMS = [f"d{i:02d}" for i in range(20)]


def twos(k):
    # All 20 dimensions; k of them, drawn, count 2.
    def draw(rng):
        two = set(rng.sample(range(20), k(rng)))
        return {d: 2 if d in two else 1 for d in range(20)}
    return draw


def held(k):
    # k of the 20 dimensions, drawn, counting 1 or 2 each.
    def draw(rng):
        return {d: rng.choice((1, 2)) for d in sorted(rng.sample(range(20), k(rng)))}
    return draw


def nested(rng):
    return {d: rng.choice((1, 2)) for d in range(rng.randint(1, 20))}


MIXES = {
    "all 20, twos on 10 of 20": twos(lambda rng: 10),
    "all 20, twos on 10 or 11 of 20": twos(lambda rng: rng.choice((10, 11))),
    "all 20, each 1 or 2": lambda rng: {d: rng.choice((1, 2)) for d in range(20)},
    "10 of 20, each 1 or 2": held(lambda rng: 10),
    "11 of 20, each 1 or 2": held(lambda rng: 11),
    "10 or 11 of 20, each 1 or 2": held(lambda rng: rng.choice((10, 11))),
    "nested, each 1 or 2": nested,
    "equal, all 20 at 1": lambda rng: {d: 1 for d in range(20)},
}


def applies_to(score):
    out = {}
    for d, count in score.items():
        if count == 1:
            out[DIMS[d]] = None
        else:
            out[DIMS[d] + ".a"] = None
            out[DIMS[d] + ".b"] = None
    return out


def inputs(mix, n):
    rng = random.Random(f"{mix} {n}")
    policies = [{"policy_id": f"p{i:06d}", "modality": "Permission", "priority": 1,
                 "applies_to": applies_to(MIXES[mix](rng)), "semantics_version": "1.0"} for i in range(n)]
    config = {
        "resolver_semantics_version": "1.0",
        "specificity_profile": {"id": "default", "dimensions": DIMS, "scoring_rules": {}, "hash": "ph"},
        "unknown_handling": {"permission": {"default": "deny"}, "prohibition": {"default": "deny"},
                             "obligation": {"default": "escalate"}, "override_": {"default": "deny"}},
        "fact_sources": [], "fact_transforms": [],
        "authority_packs": [{"id": "core", "version": "1", "semantics_version": "1.0",
                             "required_specificity_profile": "default", "hash": "kh", "policies": policies}],
        "strict_mode": False, "compatibility_lowering_version": "1", "resolver_version": "r1",
    }
    request = {"request_id": "r1", "actor": {"id": "u"}, "operation": "read", "resource": {"type": "R1"},
               "requested_at": "2024-01-01T00:00:00Z", "context": {}}
    return json.dumps(config), json.dumps(request), "[]"


# Fresh ids and clock readings.
FRESH = re.compile(r"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}|\d{4}-\d\d-\d\dT[0-9:.]+[^\"]*")


def work(mix, n, runs):
    """Runs one mix at one size on the module first on the path; prints
    seconds, the configuration's bytes, a digest of the masked output and
    the peak memory added by the first call."""
    import marrowquill as mq
    config, request, facts = inputs(mix, n)
    call = lambda: mq.evaluate_authority(config, request, facts)  # noqa: E731
    start = time.process_time()
    added, out = peak_added(call)
    seconds = time.process_time() - start
    text = FRESH.sub("-", json.dumps(out))
    del out
    for _ in range(runs - 1):
        if seconds > 2:
            break
        start = time.process_time()
        call()
        seconds = min(seconds, time.process_time() - start)
    print(json.dumps([seconds, len(config), hashlib.sha256(text.encode()).hexdigest()[:12], added]))


def resident_kib(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def peak_added(fn):
    """MB of resident memory a call of fn adds at its peak (None where the
    kernel cannot reset the high-water mark), and what it returned."""
    try:
        with open("/proc/self/clear_refs", "w") as refs:
            refs.write("5")
    except OSError:
        return None, fn()
    before = resident_kib("VmRSS")
    result = fn()
    return max(resident_kib("VmHWM") - before, 0) / 1024, result


def run(folder, mix, n, runs):
    env = dict(os.environ)
    if folder:
        env["PYTHONPATH"] = os.path.abspath(folder)
    done = subprocess.run([sys.executable, __file__, "--work", mix, str(n), str(runs)], env=env,
                          capture_output=True, text=True, check=True)
    return json.loads(done.stdout.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folders", nargs="*")
    parser.add_argument("--sizes", nargs="+", type=int, default=[16000, 64000])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--only", action="append")
    parser.add_argument("--work", nargs=3)
    args = parser.parse_args()
    if args.work:
        work(args.work[0], int(args.work[1]), int(args.work[2]))
        return
    folders = args.folders or [""]
    print(f"{'mix':34} {'n':>6} {'config':>8} " + " ".join(f"{'build ' + str(i):>25}" for i in range(len(folders)))
          + "  decisions")
    for mix in MIXES:
        if args.only and not any(o in mix for o in args.only):
            continue
        for n in args.sizes:
            results = [run(f, mix, n, args.runs) for f in folders]
            first = results[0][0]
            cells = " ".join(f"{s:8.3f}s {s / max(first, 1e-9):6.2f}x" +
                             (f" +{peak:5.0f}MB" if peak is not None else "") for s, _, _, peak in results)
            same = "same" if len({d for _, _, d, _ in results}) == 1 else "DIFFER"
            print(f"{mix:34} {n:>6} {results[0][1] / 2**20:6.1f}MB {cells}  {same}", flush=True)


if __name__ == "__main__":
    main()
