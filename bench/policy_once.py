"""Nodes that read none of the names bound around them, and names held by a
condition, under `forall f in flows`: n flows of decimal quantities (each
its own, in descending order, a lane of two), n resources and n roles, at n
and 4n. Each row prints our time at n and 4n, its growth (4 is linear, 16
quadratic), a plain-Python loop doing the same job over dicts at 4n and
ours against it as a ratio. The loop makes the aggregation once and tests
each flow, as a user would.

Usage: policy_once.py [N] [FILTER]   (default N 2000; rows whose name holds FILTER)"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
from test_evaluation import forall as every  # noqa: E402
from test_evaluation import lit, mem, op, policy, var  # noqa: E402

import marrowquill as mq  # noqa: E402
from workloads.timing import best_of_pair  # noqa: E402


def agg(function, collection, field=None, filter=None):
    return {"Aggregation": {"function": function, "collection": var(collection), "field": field, "filter": filter}}


class Data:
    def __init__(self, n):
        source = ('entity "A"\nentity "B"\nresource "Ore" kg\n' +
                  "".join(f'resource "R{i}" kg\nrole "Role{i}"\n' for i in range(n)))
        self.g = mq.Graph.parse(source)
        ore = next(r for r in self.g.all_resources() if r.name == "Ore")
        a = next(e for e in self.g.all_entities() if e.name == "A")
        b = next(e for e in self.g.all_entities() if e.name == "B")
        self.flows = []
        for i in range(n, 0, -1):
            quantity = i + (i * 37 % 100) / 100
            f = mq.Flow(ore.id, a.id, b.id, quantity)
            f.set_attribute("lane", "ab"[i % 2])
            f.set_attribute("tag", f"Role{n - 1}")
            self.g.add_flow(f)
            self.flows.append({"quantity": quantity, "lane": "ab"[i % 2], "tag": f"Role{n - 1}"})
        self.names = {f"R{i}": {"name": f"R{i}"} for i in range(n)}
        self.roles = {f"role{i}" for i in range(n)}
        self.n = n


def rows(n):
    last = f"R{n - 1}"
    return {
        "f.quantity < sum(flows.quantity)": (
            every("f", "flows", op("LessThan", mem("f", "quantity"), agg("Sum", "flows", "quantity"))),
            lambda d: (lambda s: all(f["quantity"] < s for f in d.flows))(sum(f["quantity"] for f in d.flows))),
        "f.quantity <= count(flows where flow.quantity > 0)": (
            every("f", "flows", op("LessThanOrEqual", mem("f", "quantity"), agg(
                "Count", "flows", None, op("GreaterThan", mem("flow", "quantity"), lit(0))))),
            lambda d: (lambda c: all(f["quantity"] <= c for f in d.flows))(
                sum(1 for f in d.flows if f["quantity"] > 0))),
        "f.quantity > 0 and group g in flows by g.lane: count(g) > 0": (
            every("f", "flows", op("And", op("GreaterThan", mem("f", "quantity"), lit(0)), {"GroupBy": {
                "variable": "g", "collection": var("flows"), "filter": None, "key": mem("g", "lane"),
                "condition": op("GreaterThan", agg("Count", "g"), lit(0))}})),
            lambda d: (lambda lanes: all(f["quantity"] > 0 and all(c > 0 for c in lanes.values())
                                         for f in d.flows))(
                {lane: sum(1 for f in d.flows if f["lane"] == lane) for lane in ("a", "b")})),
        "R<last>.name == \"R<last>\"": (
            every("f", "flows", op("Equal", mem(last, "name"), lit(last))),
            lambda d: all(d.names[last]["name"] == last for _ in d.flows)),
        "f.quantity > 0 and R<last>.name == \"R<last>\"": (
            every("f", "flows", op("And", op("GreaterThan", mem("f", "quantity"), lit(0)),
                                   op("Equal", mem(last, "name"), lit(last)))),
            lambda d: all(f["quantity"] > 0 and d.names[last]["name"] == last for f in d.flows)),
        "f.tag has_role \"role<last>\"": (
            every("f", "flows", op("HasRole", mem("f", "tag"), lit(f"role{n - 1}"))),
            lambda d: all(f["tag"].lower() in d.roles for f in d.flows)),
    }


def main():
    args = [a for a in sys.argv[1:]]
    if args and args[0] in ("-h", "--help"):
        print(__doc__)
        return
    n = int(args.pop(0)) if args and args[0].isdigit() else 2000
    wanted = args[0] if args else ""
    small, large = Data(n), Data(4 * n)
    print(f"{'row':58} {'n s':>8} {'4n s':>8} {'growth':>7} {'loop 4n':>8} {'ours/loop':>9}")
    for name in rows(n):
        if wanted not in name:
            continue
        times = []
        for data in (small, large):
            expression, loop = rows(data.n)[name]
            text = policy(expression)
            assert data.g.evaluate_policy(text).is_satisfied is loop(data), name
            times.append(best_of_pair(lambda: data.g.evaluate_policy(text), lambda: loop(data), runs=3, cpu=True))
        growth = times[1][0] / times[0][0]
        print(f"{name:58} {times[0][0]:8.4f} {times[1][0]:8.4f} {growth:7.1f} {times[1][1]:8.4f} "
              f"{times[1][0] / times[1][1]:9.1f}{'  <<' if growth > 4.5 else ''}")


if __name__ == "__main__":
    main()
