"""The records of the filing-order reproducers, shared by the bench that
times them (filing_orders.py) and the test that counts their work
(tests/python/test_graph_growth.py)."""
import json
import random

ORDERS = ["in order", "last first", "shuffled"]


def ordered(items, order):
    """`items` in record order, last first, or drawn (the same draw each time)."""
    items = list(items)
    if order == "last first":
        items.reverse()
    elif order == "shuffled":
        random.Random(64).shuffle(items)
    return items


def calm_ring(n, order):
    """A CALM document of n nodes, each the source of one association to
    the next, its relationships listed in `order`."""
    nodes = [{"unique-id": f"n{i}", "node-type": "actor", "name": f"N{i}", "metadata": {}} for i in range(n)]
    relationships = [{"unique-id": f"r{i}", "relationship-type": "association",
                      "parties": {"source": f"n{i}", "destination": f"n{(i + 1) % n}"}} for i in range(n)]
    return json.dumps({"metadata": {"qel:exported": True, "qel:version": "0.17.0"},
                       "nodes": nodes, "relationships": ordered(relationships, order)})
