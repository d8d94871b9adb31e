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
time is the best of `--runs` (default 3) runs taken in turns with the loop's."""
import json
import random
import sys

import marrowquill as mq
from workloads.timing import best_of_pair

ORDERS = ["in order", "last first", "shuffled"]


def ordered(items, order):
    items = list(items)
    if order == "last first":
        items.reverse()
    elif order == "shuffled":
        random.Random(64).shuffle(items)
    return items


# ------------------------------------------------------------ import_calm
def calm_ring(n, order):
    nodes = [{"unique-id": f"n{i}", "node-type": "actor", "name": f"N{i}", "metadata": {}} for i in range(n)]
    relationships = [{"unique-id": f"r{i}", "relationship-type": "association",
                      "parties": {"source": f"n{i}", "destination": f"n{(i + 1) % n}"}} for i in range(n)]
    return json.dumps({"metadata": {"qel:exported": True, "qel:version": "0.17.0"},
                       "nodes": nodes, "relationships": ordered(relationships, order)})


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
    owners = ordered(range(0, n, 3), order)
    ours_graph, loop_records = [None], [None]

    def ours():
        # The entities are added before each run; only the associations
        # are timed (see run()).
        g = ours_graph[0]
        for i in owners:
            g.add_association(ids[i], ids[(i + 1) % n], "uses")

    def loop():
        records = loop_records[0]
        for i in owners:
            records[ids[i]].setdefault("associations", []).append({"type": "uses", "target": ids[(i + 1) % n]})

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
