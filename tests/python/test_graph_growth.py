"""The graph files a copy of each record's short attribute values beside
the records. What that costs follows what the records hold: four times the
records take at most 4.5 times the memory, wherever a record's keys first
appear, and four times the re-filings at most 4.5 times the time, however
many keys the collection has. Memory is read from a fresh interpreter's
resident size around building one graph."""
import gc
import json
import os
import subprocess
import sys
import time

import pytest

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


def best_time(run, repeat=5):
    best = float("inf")
    for _ in range(repeat):
        gc.collect()
        gc.disable()
        try:
            best = min(best, run())
        finally:
            gc.enable()
    return best


def associations_time(mq, n):
    """n associations, ten to each of n / 10 owners in turn, on a graph one
    of whose entities has n keys. Each owner's list stays ten long, so that
    only the keys beside them grow with n."""
    g = mq.Graph()
    wide = mq.Entity("Wide")
    for i in range(n):
        wide.set_attribute(f"a{i}", i)
    g.add_entity(wide)
    owner_count = n // 10
    owners = [mq.Entity(f"Owner {i}") for i in range(owner_count)]
    for owner in owners:
        g.add_entity(owner)
    ids = [owner.id for owner in owners]
    owned = wide.id
    start = time.perf_counter()
    for i in range(n):
        g.add_association(ids[i % owner_count], owned, "uses")
    elapsed = time.perf_counter() - start
    assert len(g.get_entity(ids[-1]).get_attribute("associations")) == 10
    return elapsed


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


def import_time(mq, text):
    def run():
        start = time.perf_counter()
        mq.Graph.import_calm(text)
        return time.perf_counter() - start
    return best_time(run)


@pytest.mark.skipif(SANITIZED, reason="a sanitized run's time is mostly the sanitizer's")
def test_refiling_time_grows_with_the_refilings_not_with_the_keys(mq):
    # Four times the calls run about 4.1 to 4.3 times as long here (the
    # larger graph misses cache more), where the keys once made it sixteen.
    # Each attempt takes each size's best of three, so that a burst of load
    # on a shared machine does not count; the best attempt's ratio counts.
    n = 10_000
    ratios = []
    for _ in range(3):
        small = best_time(lambda: associations_time(mq, n), repeat=3)
        large = best_time(lambda: associations_time(mq, 4 * n), repeat=3)
        ratios.append(large / small)
        if ratios[-1] <= 4.5:
            break
    assert min(ratios) <= 4.5, ratios


def test_imported_associations_cost_the_same_beside_many_keys(mq):
    # The import's own cost grows faster than its records in a large
    # document, so the associations are held to what they cost without
    # the keys, and the keys to what they cost without the associations.
    keys, associations = 80_000, 20_000
    both = import_time(mq, calm_document(keys, associations))
    keys_alone = import_time(mq, calm_document(keys, 0))
    associations_alone = import_time(mq, calm_document(0, associations))
    assert both <= 1.5 * (keys_alone + associations_alone), (both, keys_alone, associations_alone)
