"""The graphs and key data the key tests and the key bench evaluate walks
over: entities and flows each holding a key `k` of some kind beside a level,
a lane, a serial or a quantity. One copy, so that a test and the bench row
it stands for read the same records; the expression builders the key walks
are written with sit here too."""
import json
import random
from collections import Counter

import marrowquill as mq

from test_evaluation import mem, var
from test_evaluation import op as binary

class Missing:
    """A member left out of a record (not null: absent). Named in test ids
    and messages as MISSING, the same in every process."""

    def __repr__(self):
        return "MISSING"


MISSING = Missing()


# ------------------------------------------------------------ expressions
def q(quantifier, variable, collection, condition):
    return {"Quantifier": {"quantifier": quantifier, "variable": variable,
                           "collection": collection if isinstance(collection, dict) else var(collection),
                           "condition": condition}}


def aggregation(function, collection, filter, field="level"):
    return {"Aggregation": {"function": function, "collection": var(collection),
                            "field": None if function == "Count" else field, "filter": filter}}


def comprehension(function, variable, collection, predicate, projection):
    return {"AggregationComprehension": {"function": function, "variable": variable, "collection": var(collection),
                                         "window": None, "predicate": predicate, "projection": projection,
                                         "target_unit": None}}


def grouping(variable, collection, key, filter, condition):
    return {"GroupBy": {"variable": variable, "collection": var(collection), "filter": filter,
                        "key": mem(variable, key), "condition": condition}}


def keyed(item, outer, test="Equal"):
    return binary(test, mem(item, "k"), mem(outer, "k"))


# The test a key test is negated into.
FLIPPED = {"Equal": "NotEqual", "NotEqual": "Equal"}


def all_of(terms, left_deep):
    """The terms joined by AND, nested to the left or to the right."""
    out = terms[0]
    for t in terms[1:]:
        out = binary("And", out, t) if left_deep else binary("And", t, out)
    return out


# ------------------------------------------------------------------ graph
def records_graph(entities, flows, sand=True, entity_name="E"):
    """A graph of the entities (dicts of attributes, named `entity_name`
    and their position) and the flows of steel ((from, to, quantity,
    attributes), from and to positions among the entities), with a second
    resource, sand, that no flow moves unless `sand` is false. An attribute
    MISSING is left out; attributes are set in the order the dicts give."""
    g = mq.Graph()
    steel = mq.Resource("Steel", "kg")
    g.add_resource(steel)
    if sand:
        g.add_resource(mq.Resource("Sand", "kg"))
    ids = []
    for i, attributes in enumerate(entities):
        e = mq.Entity(f"{entity_name}{i}")
        for name, value in attributes.items():
            if value is not MISSING:
                e.set_attribute(name, value)
        g.add_entity(e)
        ids.append(e.id)
    for source, target, quantity, attributes in flows:
        f = mq.Flow(steel.id, ids[source], ids[target], quantity)
        for name, value in attributes.items():
            if value is not MISSING:
                f.set_attribute(name, value)
        g.add_flow(f)
    return g


# ------------------------------------- every kind of key in one member
# One member holding every kind a key can: equal contents stored apart,
# numbers that compare alike as doubles (1, 1.0; 0 and -0.0) and apart
# from the texts and bools that spell them, the limits of the integer kinds.
KEYS = [None, MISSING, [1], [1.0], [1], {"a": 1}, {"a": 1}, [[1], {"b": None}], 1, 1.0, "1", True, False,
        0, -0.0, 2 ** 53, 2 ** 53 + 1, 2 ** 64 - 1, -2 ** 63, 1e308, "", "a", "a", [], {}]
# Levels that fold as integers (limits included), and levels that do not.
INTEGER_LEVELS = [0, 1, 2, -(2 ** 53), 2 ** 53, 1, 0]
MIXED_LEVELS = [0, 1, "2.5", None, 1.5, True, MISSING, 2]
# Integers beside null and missing levels, which a fold of integers skips.
SPARSE_LEVELS = [0, None, 2 ** 53, MISSING, -1, 2]


def levels_graph(entity_keys, flow_keys, levels, lane=False):
    """Entities holding k and a level (and with `lane`, one lane that
    makes one group of them all, or the lanes it lists in turn), flows
    holding k and a level, all from the first entity to the last."""
    entities = []
    for i, key in enumerate(entity_keys):
        attributes = {"k": key, "level": levels[i % len(levels)]}
        if lane:
            attributes["lane"] = "one" if lane is True else lane[i % len(lane)]
        entities.append(attributes)
    last = len(entities) - 1
    return records_graph(entities, [(0, last, float(i % 4 + 1), {"k": key, "level": i % 3})
                                    for i, key in enumerate(flow_keys)])


def levels_graphs():
    """The keys in walk order, reversed and shuffled, the flows holding every
    key once and a few twice, and two graphs without a null key; integer,
    sparse and mixed levels."""
    out = []
    for levels in (INTEGER_LEVELS, SPARSE_LEVELS, MIXED_LEVELS):
        for order in range(3):
            entity_keys = list(KEYS)
            if order == 1:
                entity_keys.reverse()
            elif order == 2:
                random.Random(7).shuffle(entity_keys)
            flow_keys = list(KEYS) + ["a", [1.0], None, 1]
            out.append(levels_graph(entity_keys, flow_keys, levels))
        # Keys without null, where a test and its negation answer apart.
        out.append(levels_graph(["a", "a", "a"], ["a"], levels))
        out.append(levels_graph(["a", 1, "b", 1.0], ["a", "c", 1, True], levels))
    return out


def levels_growth_graph(n, entity_key, flow_key):
    """n flows and n / 4 entities, entity i keyed `entity_key(i)`, flow i
    `flow_key(i, n / 4)`, integer levels."""
    entities = n // 4
    return levels_graph([entity_key(i) for i in range(entities)], [flow_key(i, entities) for i in range(n)],
                        INTEGER_LEVELS)


# ------------------------------------------------ keys of a kind drawn
def mixed_in_turn(i):
    """Keys of every kind in turn: texts, numbers alike as doubles (1, 1.0)
    or apart from a text ("1"), a bool, null, none, an array, an object."""
    return [f"K{i % 5}", i % 5, float(i % 5), str(i % 5), True, None, MISSING, [i % 3], {"a": i % 3}][i % 9]


def keys_of_kind(kind, entities, flows):
    """The entities' and the flows' keys of the kind drawn; some flows meet
    no entity's key."""
    if kind == "distinct":
        return [f"K{i}" for i in range(entities)], [f"K{i % (entities + 2)}" for i in range(flows)]
    if kind == "all equal":
        return ["K"] * entities, ["L" if i % 7 == 3 else "K" for i in range(flows)]
    if kind == "four":
        return [i % 4 for i in range(entities)], [i % 5 for i in range(flows)]
    if kind == "four texts":
        return [f"K{i % 4}" for i in range(entities)], [f"K{i % 4}" for i in range(flows)]
    if kind == "arrays":
        return [[i % 4] for i in range(entities)], [[i % 5] for i in range(flows)]
    if kind == "objects":
        return [{"a": i % 4} for i in range(entities)], [{"a": i % 5} for i in range(flows)]
    if kind == "half null":
        return [None if i % 2 == 0 else f"K{i}" for i in range(entities)], \
               [f"K{i % (entities + 2)}" for i in range(flows)]
    return [mixed_in_turn(i) for i in range(entities)], [mixed_in_turn(5 * i + 2) for i in range(flows)]


def lanes_graph(entity_keys, flow_keys):
    """Entities with levels 0, 1, 2 (every seventh without), flows with
    quantities 1 to 5 and serial numbers in two lanes, between the
    entities."""
    entities = [{"k": key, "level": i % 3 if i % 7 != 5 else MISSING} for i, key in enumerate(entity_keys)]
    m = len(entities)
    return records_graph(entities, [(i % m, (i + 1) % m, float(i % 5 + 1), {"lane": "ab"[i % 2], "serial": i, "k": key})
                                    for i, key in enumerate(flow_keys)])


def lanes_graphs(kind):
    """The kind drawn and the mixed kinds, each in both record orders."""
    out = []
    for k in dict.fromkeys([kind, "mixed"]):
        entity_keys, flow_keys = keys_of_kind(k, 7, 11)
        out += [lanes_graph(entity_keys[::order], flow_keys[::order]) for order in (1, -1)]
    return out


def canonical(key):
    """A key as equality sees it: numbers by value, containers by content;
    None for null and missing keys."""
    if key is MISSING or key is None:
        return None
    if isinstance(key, bool) or isinstance(key, str):
        return (type(key).__name__, key)
    if isinstance(key, (int, float)):
        return ("number", float(key))
    return ("json", json.dumps(key, sort_keys=True))


def joined_pairs(entity_keys, flow_keys, test):
    """The (flow, entity) pairs the key test can keep: equal non-null keys
    for `=`, unequal ones for `!=`."""
    entities = Counter(canonical(k) for k in entity_keys)
    present = len(entity_keys) - entities.pop(None, 0)
    equal = sum(entities[canonical(k)] for k in flow_keys if canonical(k) is not None)
    flows = sum(1 for k in flow_keys if canonical(k) is not None)
    return equal if test == "Equal" else flows * present - equal


def lanes_growth_graph(n, kind):
    """n flows and n / 4 entities keyed by the kind drawn, and the pairs of
    them an `=` and a `!=` key test keep."""
    entity_keys, flow_keys = keys_of_kind(kind, n // 4, n)
    pairs = {test: joined_pairs(entity_keys, flow_keys, test) for test in ("Equal", "NotEqual")}
    return lanes_graph(entity_keys, flow_keys), pairs


# ------------------------------------------------- records as written
def written_graph(entities, flows):
    """`entities`: (key, level) pairs; `flows`: dicts of attributes (a key
    MISSING is left out; "quantity" is the flow's own, 1 to 5 in turn when
    not given), serial numbers apart. No sand."""
    m = len(entities)
    return records_graph([{"k": key, "level": level} for key, level in entities],
                         [(i % m, (i + 1) % m, attributes.get("quantity", float(i % 5 + 1)),
                           {"serial": i, **{name: value for name, value in attributes.items() if name != "quantity"}})
                          for i, attributes in enumerate(flows)], sand=False)


# ------------------------------------------- the bench's records, twice
def mixed_kinds(i):
    """Each record its own key, of the kinds in turn: a text, an integer, a
    fraction, an array, an object."""
    return [f"K{i}", i, i + 0.5, [i], {"a": i}][i % 5]


class LoopData:
    """The graph and the records as a plain-Python loop reads them: (key,
    level) per entity, (key, quantity, level) per flow, keys as `canonical`
    gives them. n flows and n / 4 entities ("Site<i>"); flow i keyed as
    entity i % (n / 4) unless `flow_key` says. With `level`, each entity's
    level (else i % 3); with `j`, a second key `j` on entities and flows
    beside an entity's `v`, in `second` as (j, v) per entity and j per flow."""

    def __init__(self, n, entity_key=mixed_kinds, flow_key=None, quantity=lambda i: 1.0, level=lambda i: i % 3,
                 j=None):
        m = n // 4
        flow_key = flow_key or (lambda i: entity_key(i % m))
        entity_keys = [entity_key(i) for i in range(m)]
        flow_keys = [flow_key(i) for i in range(n)]
        entity_j = [j(i) for i in range(m)] if j else []
        flow_j = [j((i * 5 + 1) % m) for i in range(n)] if j else []
        self.g = records_graph([{"k": key, "level": level(i), **({"j": entity_j[i], "v": i} if j else {})}
                                for i, key in enumerate(entity_keys)],
                               [(i % m, (i + 1) % m, quantity(i),
                                 {"k": key, "level": i % 4, **({"j": flow_j[i]} if j else {})})
                                for i, key in enumerate(flow_keys)], sand=False, entity_name="Site")
        self.entities = [(canonical(key), level(i)) for i, key in enumerate(entity_keys)]
        self.flows = [(canonical(key), quantity(i), i % 4) for i, key in enumerate(flow_keys)]
        self.second = ([(j_value, i) for i, j_value in enumerate(entity_j)], flow_j)
