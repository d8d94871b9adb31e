"""The speed table in one run: each row prints ours vs its reference and the
ratio (reference time / our time, so above 1 means ours is faster; for the
rows whose reference is flatness, ours is the per-item cost at the largest
size and the reference the per-item cost at the smallest, so 1 is flat). Rows measured in C++ run the benchmark binaries built next to
the module and read their counters; the Python references run here."""
import ast
import hashlib
import json
import os
import pathlib
import resource
import subprocess
import sys
from decimal import Decimal

import marrowquill as mq
from workloads import graph_with_flows, qel_model
from workloads.timing import best_of, best_of_pair, run_times

BENCH_DIR = pathlib.Path(mq.__file__).resolve().parent.parent / "bench"
def quantity_policy(condition):
    return json.dumps({
        "id": "0f1e2d3c-4b5a-4968-8776-655443322110", "name": "Positive", "namespace": "default",
        "version": {"major": 1, "minor": 0, "patch": 0},
        "expression": {"Quantifier": {
            "quantifier": "ForAll", "variable": "f", "collection": {"Variable": "flows"}, "condition": condition}},
        "modality": "Obligation", "kind": "Constraint", "priority": 0, "tags": [],
    })


def quantity_test(op, number):
    return {"Binary": {"op": op, "left": {"MemberAccess": {"object": "f", "member": "quantity"}},
                       "right": {"Literal": number}}}


POLICY = quantity_policy(quantity_test("GreaterThan", 0))
# A condition of two tests: evaluated per item by the compiled program
# rather than over the graph's quantity column alone.
RANGE_POLICY = quantity_policy({"Binary": {"op": "And", "left": quantity_test("GreaterThanOrEqual", 0),
                                           "right": quantity_test("LessThan", 10 ** 12)}})


def rss_mb():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 2**20


def peak_rss_mb():
    # VmHWM starts afresh at exec; ru_maxrss of a child carries its parent's
    # size at fork, which would charge this script's own memory to a parse.
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def row(label, ours, reference, unit="ms", note=""):
    scale = 1e3 if unit == "ms" else 1e9 if unit == "ns" else 1
    print(f"{label:58} ours {ours * scale:9.2f} {unit} vs reference {reference * scale:9.2f} {unit}: "
          f"ratio {reference / ours:7.2f}{'  ' + note if note else ''}")


def cpp_counters(binary, name_filter, *flags):
    path = BENCH_DIR / binary
    if not path.exists():
        return {}
    out = subprocess.run([str(path), f"--benchmark_filter={name_filter}", "--benchmark_format=json", *flags],
                         capture_output=True, text=True, check=True).stdout
    # A binary without the benchmark (an older build) prints nothing.
    if not out.strip():
        return {}
    return {b["name"]: b for b in json.loads(out)["benchmarks"]}


# ---------------------------------------------------------------- evaluation
class SmallFlow:
    __slots__ = ("quantity",)

    def __init__(self, q):
        self.quantity = q


def evaluation_rows():
    for n in (100_000, 1_000_000):
        g = graph_with_flows(n)
        flows = [SmallFlow(Decimal(i + 1)) for i in range(n)]
        zero = Decimal(0)
        reference = best_of(lambda: all(f.quantity > zero for f in flows))
        for three_valued in (False, True):
            g.set_evaluation_mode(three_valued)
            before = peak_rss_mb()
            ours = best_of(lambda: g.evaluate_policy(POLICY))
            grown = peak_rss_mb() - before
            logic = "three-valued" if three_valued else "two-valued"
            row(f"ForAll f.quantity > 0, {n:>9} flows, {logic}", ours, reference,
                note=f"peak RSS growth {grown / (n / 1000):.3f} MB per 1k flows")
        limit = Decimal(10 ** 12)
        reference = best_of(lambda: all(f.quantity >= zero and f.quantity < limit for f in flows))
        for three_valued in (False, True):
            g.set_evaluation_mode(three_valued)
            ours = best_of(lambda: g.evaluate_policy(RANGE_POLICY))
            logic = "three-valued" if three_valued else "two-valued"
            row(f"ForAll 0 <= f.quantity < 10^12, {n:>9} flows, {logic}", ours, reference)
        del g, flows
    # Nested quantifiers: quadratic in time by definition, linear in memory.
    n = 2_000
    g = graph_with_flows(n)
    flows = [SmallFlow(Decimal(i + 1)) for i in range(n)]
    nested = json.loads(POLICY)
    nested["expression"] = {"Quantifier": {
        "quantifier": "ForAll", "variable": "x", "collection": {"Variable": "flows"}, "condition": {"Quantifier": {
            "quantifier": "Exists", "variable": "y", "collection": {"Variable": "flows"},
            "condition": {"Binary": {"op": "GreaterThanOrEqual",
                                     "left": {"MemberAccess": {"object": "y", "member": "quantity"}},
                                     "right": {"MemberAccess": {"object": "x", "member": "quantity"}}}}}}}}
    text = json.dumps(nested)
    reference = best_of(lambda: all(any(y.quantity >= x.quantity for y in flows) for x in flows))
    before = peak_rss_mb()
    ours = best_of(lambda: g.evaluate_policy(text))
    row(f"forall x: exists y: y.quantity >= x.quantity, {n} flows", ours, reference,
        note=f"peak RSS growth {peak_rss_mb() - before:.1f} MB")


# ------------------------------------------------------------------- parsing
def python_source(size):
    parts, i = [], 0
    while sum(map(len, parts)) < size:
        parts.append(f"class Plant{i}(Base):\n    capacity = {i} * 2 + 1\n\n"
                     f"def limit{i}(flows):\n    return all(f.quantity >= 0 and f.quantity < {i + 1000} for f in flows)\n\n")
        i += 1
    return "".join(parts)


def parse_rows():
    text = qel_model(40_000)
    mb = len(text.encode()) / 1e6
    source = python_source(len(text))
    ours, reference = best_of_pair(lambda: mq.Graph.parse(text), lambda: ast.parse(source), 5)
    row(f"Graph.parse {mb:.1f} MB vs ast.parse of as much Python", ours, reference,
        note=f"{mb / ours:.1f} MB/s vs {mb / reference:.1f} MB/s")
    per_decl, median_per_decl = {}, {}
    # The small sizes take a millisecond or so a run: more runs keep a burst
    # of load on a shared machine out of the best. The best of many short
    # runs is a lower statistic than that of a few long ones, so the medians
    # are compared too. The 1M model is 46 MB (Graph.parse sets no budget on
    # a text without typed entities).
    for n, runs in ((1_000, 20), (10_000, 10), (100_000, 3), (1_000_000, 3)):
        t = qel_model(n)
        times = run_times(lambda: mq.Graph.parse(t), runs)
        per_decl[n] = times[0] / n
        median_per_decl[n] = times[len(times) // 2] / n
        del t
    held, peak = held_per_source_mb(100_000)
    sizes_note = ", ".join(f"{per_decl[n] * 1e6:.2f} us at {label}"
                           for n, label in ((1_000, "1k"), (10_000, "10k"), (100_000, "100k"), (1_000_000, "1M")))
    row("Graph.parse per declaration, 100k vs 1k (flat = 1)", per_decl[100_000], per_decl[1_000], unit="ns",
        note=sizes_note)
    row("Graph.parse per declaration, 1M vs 1k (flat = 1)", per_decl[1_000_000], per_decl[1_000], unit="ns")
    row("the same, median run at each size (flat = 1)", median_per_decl[1_000_000], median_per_decl[1_000],
        unit="ns", note=", ".join(f"{median_per_decl[n] * 1e6:.2f} us at {label}"
                                  for n, label in ((1_000, "1k"), (1_000_000, "1M"))))
    print(f"{'Graph.parse memory, MB of RSS per MB of source (goal 10)':58} held {held:9.2f}    "
          f"   peak {peak:9.2f}")

    c = cpp_counters("parser_bench", "BM_ParseProgram/10485760")
    if c:
        b = next(iter(c.values()))
        ours_mbs = b["bytes_per_second"] / 1e6
        ref_mbs = mb / reference
        print(f"{'raw grammar (parser_bench, 10 MB) vs ast.parse':58} ours {ours_mbs:9.2f} MB/s vs reference "
              f"{ref_mbs:9.2f} MB/s: ratio {ours_mbs / ref_mbs:7.2f}")


def held_per_source_mb(declarations):
    """MB of RSS a parsed graph holds while it lives, and the peak RSS growth
    during the parse, each per MB of its source; measured in a fresh
    interpreter so that memory freed by earlier rows does not hide it."""
    script = (
        "import os, sys\n"
        f"sys.path.insert(0, {str(pathlib.Path(__file__).resolve().parent)!r})\n"
        "from speed_rows import rss_mb, peak_rss_mb\n"
        "from workloads import qel_model\n"
        "import marrowquill as mq\n"
        f"t = qel_model({declarations})\n"
        "mb = len(t.encode()) / 1e6\n"
        "before = rss_mb()\n"
        "g = mq.Graph.parse(t)\n"
        "print((rss_mb() - before) / mb, (peak_rss_mb() - before) / mb)\n")
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    held, peak = out.stdout.split()
    return float(held), float(peak)


def typed_model(n):
    lines = ['@namespace "bench"', 'entity "Node" {\n  key code: string\n  next: ref<Node> optional\n}',
             'instance n0 of "Node" { code: "c0" }']
    lines += [f'instance n{i} of "Node" {{ code: "c{i}", next: "c{i - 1}" }}' for i in range(1, n)]
    return "\n".join(lines) + "\n"


def typed_rows(sizes):
    per = {}
    for n in sizes:
        t = typed_model(n)
        per[n] = best_of(lambda: mq.Graph.parse(t)) / n
    small, large = sizes[0], sizes[-1]
    row(f"typed instances referencing another, {large // 1000}k vs {small // 1000}k (flat = 1)", per[large],
        per[small], unit="ns", note=", ".join(f"{n // 1000}k: {per[n] * 1e6:.1f} us/instance" for n in sizes))
    # Graph.parse refuses a typed source over 2 MB, so 100k instances are
    # measured through the engine road it takes (graph_bench), in CPU time.
    c = cpp_counters("graph_bench", "BM_TypedInstancesReferencingAnother")
    if c:
        seconds = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
        engine = {int(name.split("/")[1]): b["cpu_time"] * seconds[b["time_unit"]] / int(name.split("/")[1])
                  for name, b in c.items()}
        small, large = min(engine), max(engine)
        row(f"typed instances (graph_bench), {large // 1000}k vs {small // 1000}k (flat = 1)", engine[large],
            engine[small], unit="ns",
            note=", ".join(f"{n // 1000}k: {engine[n] * 1e6:.1f} us/instance" for n in sorted(engine)))


# -------------------------------------------------------------- graph build
def build_rows():
    c = cpp_counters("graph_bench", "BM_BuildGraph")
    if c:
        rates = {n: c[f"BM_BuildGraph/{n}"]["items_per_second"] for n in (10_000, 100_000, 1_000_000)
                 if f"BM_BuildGraph/{n}" in c}
        s, l = rates[10_000], rates[max(rates)]
        print(f"{f'graph build (graph_bench), per item {max(rates) // 1000}k vs 10k (flat = 1)':58} ours "
              f"{1e9 / l:9.2f} ns vs reference {1e9 / s:9.2f} ns: ratio {l / s:7.2f}  "
              + ", ".join(f"{r / 1e3:.0f}k/s at {n // 1000}k" for n, r in rates.items()))

    n = 20_000
    entities = [mq.Entity(f"E{i}", "bench") for i in range(n)]
    cash = mq.Resource("Cash", "USD", "bench")
    ids = [e.id for e in entities]
    g = mq.Graph()
    g.add_resource(cash)
    for e in entities:
        g.add_entity(e)
    for a, b in zip(ids, ids[1:]):
        g.add_flow(mq.Flow(cash.id, a, b, 2.5))

    def add_flows():
        h = mq.Graph()
        h.add_resource(cash)
        for e in entities[:2]:
            h.add_entity(e)
        a, b = ids[0], ids[1]
        for _ in range(n):
            h.add_flow(mq.Flow(cash.id, a, b, 2.5))

    d = {}
    keys = [str(i) for i in ids]

    def dict_insert():
        d.clear()
        for k in keys:
            d[k] = k

    dict_insert()
    ours = best_of(add_flows) / n
    reference = best_of(dict_insert) / n
    row("add_flow with its Flow vs dict insert", ours, reference, unit="ns")
    ours = best_of(lambda: [g.has_entity(i) for i in ids]) / n
    reference = best_of(lambda: [k in d for k in keys]) / n
    row("has_entity vs dict membership", ours, reference, unit="ns")
    ours = best_of(lambda: [g.get_entity(i) for i in ids]) / n
    reference = best_of(lambda: [d.get(k) for k in keys]) / n
    row("get_entity vs dict lookup", ours, reference, unit="ns")
    ours = best_of(lambda: [g.flows_from(i) for i in ids], 1) / n
    reference = best_of(lambda: [d.get(k) for k in keys]) / n
    row("flows_from per entity (20k entities) vs dict lookup", ours, reference, unit="ns")


# ------------------------------------------------------------------ hashing
def hash_rows():
    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
    from json_hash import generate_document

    doc = generate_document(40000)
    value = json.loads(doc)
    text = json.dumps(value, sort_keys=True, separators=(",", ":")).encode()

    def canonical_hash(v):
        return hashlib.sha256(json.dumps(v, sort_keys=True, separators=(",", ":")).encode()).hexdigest()

    sha_alone = best_of(lambda: hashlib.sha256(text).hexdigest(), 5)
    if not (BENCH_DIR / "json_hash_bench").exists():
        return
    # The benchmark binary and the CPython way run in turns, so both meet the
    # same load on a shared machine; each keeps its best round.
    full = reference = float("inf")
    for _ in range(5):
        c = cpp_counters("json_hash_bench", "BM_ParseCanonicalizeHash", "--benchmark_min_time=0.3")
        full = min(full, c["BM_ParseCanonicalizeHash"]["real_time"] / 1e3)
        reference = min(reference, best_of(lambda: canonical_hash(json.loads(doc)), 1))
    canon = cpp_counters("json_hash_bench", "BM_CanonicalizeHash")["BM_CanonicalizeHash"]["real_time"] / 1e3
    row("parse + canonicalize + SHA-256, 10 MB, vs CPython", full, reference)
    row("canonicalize + SHA-256 vs SHA-256 alone (goal within 4x)", canon, sha_alone)


def main():
    print(f"{'row':58} (ratio = reference time / ours)")
    evaluation_rows()
    parse_rows()
    typed_rows((1_000, 8_000, 16_000) if "--before" in sys.argv else (1_000, 10_000, 25_000))
    build_rows()
    hash_rows()
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print(f"peak RSS of this run: {peak:.0f} MB")


if __name__ == "__main__":
    main()
