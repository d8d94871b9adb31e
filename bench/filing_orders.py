"""Records that gain an attribute key in record order, last first and
shuffled: `Graph.import_calm` of a document whose every node owns one
association (its relationships listed in each order), and `add_association`
on every third of n entities in each order. Each row prints ours against a
plain-Python loop doing the same job on dicts (the document read with
`json.loads`, each node's associations appended to a list), as the loop's
time over ours, and each against the same job in record order: filing a key
out of record order should cost about what it costs in order. Reaching
records in a drawn order costs both about twice as much at 320k (the loop's
own "vs in order" shows what the order costs a job that files nothing).

`--sizes 20000,80000` picks the sizes (default 20k, 80k and 320k); each
time is the best of `--runs` (default 3) runs taken in turns with the loop's.

Ours, in seconds, when a sparse column kept its entries in one array (so
that a record gaining a key moved every later entry) and now that it keeps
them in blocks of at most 256 (shared machine, one run each):

| job, 320k records          | in order | last first | shuffled | loop: in order / last first / shuffled |
|----------------------------|----------|------------|----------|----------------------------------------|
| import_calm, one array     | 2.44     | 23.87      | 14.04    | 1.11 / 1.15 / 1.78                     |
| import_calm, blocks        | 2.34     | 2.22       | 2.45     | 1.06 / 1.03 / 1.31                     |
| add_association, one array | 0.082    | 7.52       | 4.38     | 0.076 / 0.110 / 0.146                  |
| add_association, blocks    | 0.077    | 0.089      | 0.176    | 0.064 / 0.069 / 0.121                  |

Out of order over in order at 320k: import_calm 0.95 last first and 1.05
shuffled (9.8 and 5.8 before); add_association 1.16 last first (92
before) and 2.3 shuffled (53 before), where the loop's own shuffled run
takes 1.9 times its run in order: reaching the records in a
drawn order, not filing, is most of what remains (the columns' search and
insertion are about a tenth of that run's profile). The association rows
draw each pair of ids before the clock starts (with the index arithmetic
timed too, shuffled took 2.7 to 2.8 times in order). At 640k: import_calm
6.0 s in order, 5.3 s last first, 6.0 s shuffled; add_association 0.17 s,
0.20 s and 0.50 s (loop 0.16 s, 0.17 s and 0.37 s)."""
import json
import sys

import marrowquill as mq
from workloads.filing import ORDERS, calm_ring, ordered
from workloads.timing import best_of_pair


def import_jobs(n, order):
    text = calm_ring(n, order)

    def loop():
        document = json.loads(text)
        nodes = {node["unique-id"]: {"name": node["name"], "attributes": {}} for node in document["nodes"]}
        for r in document["relationships"]:
            parties = r["parties"]
            owner = nodes[parties["source"]]["attributes"]
            owner.setdefault("associations", []).append({"type": "association", "target": parties["destination"]})
        return nodes

    return (lambda: mq.Graph.import_calm(text)), loop


# -------------------------------------------------------- add_association
def association_jobs(n, order):
    entities = [mq.Entity(f"E{i}") for i in range(n)]
    ids = [e.id for e in entities]
    # Each association's two ids are drawn before the clock starts, so that
    # both sides time the filing, not the index arithmetic of the order.
    pairs = [(ids[i], ids[(i + 1) % n]) for i in ordered(range(0, n, 3), order)]
    ours_graph, loop_records = [None], [None]

    def ours():
        # The entities are added before each run; only the associations
        # are timed (see run()).
        g = ours_graph[0]
        for owner, target in pairs:
            g.add_association(owner, target, "uses")

    def loop():
        records = loop_records[0]
        for owner, target in pairs:
            records[owner].setdefault("associations", []).append({"type": "uses", "target": target})

    def setup():
        g = mq.Graph()
        for e in entities:
            g.add_entity(e)
        ours_graph[0] = g
        loop_records[0] = {i: {} for i in ids}

    return ours, loop, setup


def run(label, make, sizes, runs):
    for n in sizes:
        in_order = loop_in_order = None
        for order in ORDERS:
            jobs = make(n, order)
            ours, loop = jobs[0], jobs[1]
            if len(jobs) == 3:
                setup = jobs[2]
                best = [float("inf"), float("inf")]
                for _ in range(runs):
                    setup()
                    t_ours, t_loop = best_of_pair(ours, loop, runs=1)
                    best = [min(best[0], t_ours), min(best[1], t_loop)]
                t_ours, t_loop = best
            else:
                t_ours, t_loop = best_of_pair(ours, loop, runs=runs)
            if in_order is None:
                in_order, loop_in_order = t_ours, t_loop
            print(f"{label:16} {n:>7} {order:10}  ours {t_ours:8.3f} s  loop {t_loop:8.3f} s  "
                  f"ratio {t_loop / t_ours:6.2f}  vs in order: ours {t_ours / in_order:5.2f}  "
                  f"loop {t_loop / loop_in_order:5.2f}", flush=True)


def main(argv):
    sizes, runs = [20_000, 80_000, 320_000], 3
    args = iter(argv)
    for arg in args:
        if arg == "--sizes":
            sizes = [int(s) for s in next(args).split(",")]
        elif arg == "--runs":
            runs = int(next(args))
    run("import_calm", import_jobs, sizes, runs)
    run("add_association", association_jobs, sizes, runs)


if __name__ == "__main__":
    main(sys.argv[1:])
