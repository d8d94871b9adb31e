"""The graph files a copy of each record's short attribute values beside
the records. What that costs follows what the records hold: four times the
records take at most 4.5 times the memory, wherever a record's keys first
appear, and at most 4.5 times the work of filing, in whatever order the
records gain their keys. Memory is read from a fresh interpreter's resident
size around building one graph; work is the count of entries and cells the
filed columns put in place or moved, which a busy machine does not change
(the times are in bench/filing_orders.py)."""
import json
import os
import pathlib
import subprocess
import sys

import pytest

from test_binding_calls import load_test_hooks

# The reproducers' records, which the bench times (bench/filing_orders.py).
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "bench"))
from workloads.filing import ORDERS, calm_ring, ordered  # noqa: E402

SANITIZED = bool(os.environ.get("MARROWQUILL_SANITIZED"))

MEASURE = r"""
import json, sys
import marrowquill as mq

def resident():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096

shape, n = sys.argv[1], int(sys.argv[2])
if shape == "parse":
    # An entity instance per line, each with a field of its own.
    source = 'entity "Shop"\n' + "".join(f'instance i{i} of "Shop" {{ f{i}: {i} }}\n' for i in range(n))
    build = lambda: mq.Graph.parse(source)
elif shape == "late keys":
    # Many entities without attributes, then a few with a key of their own.
    plain = [mq.Entity(f"p{i}") for i in range(25 * n)]
    keyed = []
    for i in range(n):
        e = mq.Entity(f"k{i}")
        e.set_attribute(f"key{i}", i)
        keyed.append(e)
    def build():
        g = mq.Graph()
        for e in plain + keyed:
            g.add_entity(e)
        return g
else:
    # A CALM document whose every node has an attribute key of its own.
    nodes = [{"unique-id": f"n{i}", "node-type": "actor", "name": f"N{i}",
              "metadata": {"qel:attributes": {f"k{i}": i}}} for i in range(n)]
    text = json.dumps({"metadata": {"qel:exported": True, "qel:version": "0.17.0"},
                       "nodes": nodes, "relationships": []})
    build = lambda: mq.Graph.import_calm(text)
before = resident()
graph = build()
print(resident() - before)
"""


def grown(shape, n):
    out = subprocess.run([sys.executable, "-c", MEASURE, shape, str(n)], capture_output=True, text=True,
                         check=True, env=os.environ.copy())
    return int(out.stdout)


@pytest.mark.skipif(SANITIZED, reason="a sanitized run's memory grows with what was freed, too")
@pytest.mark.parametrize("shape, n", [("parse", 1000), ("late keys", 200), ("calm", 1000)])
def test_memory_grows_with_the_records_not_with_where_keys_appear(shape, n):
    small, large = grown(shape, n), grown(shape, 4 * n)
    assert large <= 4.5 * small, (shape, small, large)


@pytest.fixture(scope="module")
def hooks():
    return load_test_hooks()


def imported_work(mq, hooks, n, order):
    g = mq.Graph.import_calm(calm_ring(n, order))
    assert len(g.get_entity(g.find_entity_by_name("N0")).get_attribute("associations")) == 1
    return hooks.cells_moved(g)


def associated_work(mq, hooks, n, order):
    """n entities, every third of which gains an association, in `order`;
    the work of the associations alone."""
    g = mq.Graph()
    ids = []
    for i in range(n):
        e = mq.Entity(f"E{i}")
        g.add_entity(e)
        ids.append(e.id)
    before = hooks.cells_moved(g)
    for i in ordered(range(0, n, 3), order):
        g.add_association(ids[i], ids[(i + 1) % n], "uses")
    assert len(g.get_entity(ids[-1 - (n - 1) % 3]).get_attribute("associations")) == 1
    return hooks.cells_moved(g) - before


@pytest.mark.parametrize("order", ORDERS)
@pytest.mark.parametrize("work", [imported_work, associated_work])
def test_filing_work_grows_with_the_records_in_any_order(mq, hooks, work, order):
    # A key gained out of record order once moved every later entry of its
    # column: sixteen times the work for four times the records.
    n = 3000
    small, large = work(mq, hooks, n, order), work(mq, hooks, 4 * n, order)
    assert 0 < large <= 4.5 * small, (order, small, large)


def test_refiling_work_grows_with_the_refilings_not_with_the_keys(mq, hooks):
    """n associations, ten to each of n / 10 owners in turn, on a graph one
    of whose entities has n keys: four times the calls do at most 4.5 times
    the work, where the keys once made it sixteen."""
    def work(n):
        g = mq.Graph()
        wide = mq.Entity("Wide")
        for i in range(n):
            wide.set_attribute(f"a{i}", i)
        g.add_entity(wide)
        owners = [mq.Entity(f"Owner {i}") for i in range(n // 10)]
        for owner in owners:
            g.add_entity(owner)
        before = hooks.cells_moved(g)
        for i in range(n):
            g.add_association(owners[i % len(owners)].id, wide.id, "uses")
        assert len(g.get_entity(owners[-1].id).get_attribute("associations")) == 10
        return hooks.cells_moved(g) - before
    small, large = work(10_000), work(40_000)
    assert 0 < large <= 4.5 * small, (small, large)


def calm_document(keys, associations):
    """A node with `keys` attribute keys beside two nodes, the first
    associated with the second `associations` times."""
    wide = {"unique-id": "wide", "node-type": "actor", "name": "Wide",
            "metadata": {"qel:attributes": {f"k{i}": i for i in range(keys)}}}
    pair = [{"unique-id": uid, "node-type": "actor", "name": uid.upper(), "metadata": {}} for uid in ("a", "b")]
    relationships = [{"unique-id": f"r{i}", "relationship-type": "association",
                      "parties": {"source": "a", "destination": "b"}} for i in range(associations)]
    return json.dumps({"metadata": {"qel:exported": True, "qel:version": "0.17.0"},
                       "nodes": [wide, *pair], "relationships": relationships})


def imported_cells_moved(mq, hooks, text):
    return hooks.cells_moved(mq.Graph.import_calm(text))


def test_imported_associations_cost_the_same_beside_many_keys(mq, hooks):
    # The associations are held to what they cost without the keys, and the
    # keys to what they cost without the associations.
    keys, associations = 80_000, 20_000
    both = imported_cells_moved(mq, hooks, calm_document(keys, associations))
    keys_alone = imported_cells_moved(mq, hooks, calm_document(keys, 0))
    associations_alone = imported_cells_moved(mq, hooks, calm_document(0, associations))
    assert 0 < both <= keys_alone + associations_alone, (both, keys_alone, associations_alone)
