"""Groupings decided by the parts a key decision keeps, under many values
in one evaluation: each value's parts fall in other groups (many, few or
none), a group met by several parts of several keys, whose first kept
record is not its first part's; the group met first decides between an
error and false. Each drawn graph held to the expansion, in both logics."""
import random

import pytest

from key_graphs import records_graph
from test_evaluation import lit, mem, policy
from test_evaluation import op as binary
from test_evaluation_differential import outcome
from test_evaluation_group_keys import group_aggregation, grouping
from test_evaluation_joins import SANITIZED, q
from test_evaluation_key_differential import hooks  # noqa: F401

NE = binary("NotEqual", mem("item", "k"), mem("f", "k"))
EQ = binary("Equal", mem("item", "k"), mem("f", "k"))
# A group's greatest level against a text: false where its levels are
# texts, an error where one is a number.
MAX_TEXT = binary("GreaterThan", group_aggregation("Max", None), lit("zz"))

SHAPES = {
    # The grouping's own filter holds the key test: a group stands where
    # the first record it keeps does.
    "filter g.k != f.k": grouping(MAX_TEXT, key="lane", filter_=binary("NotEqual", mem("g", "k"), mem("f", "k"))),
    "filter g.k = f.k": grouping(MAX_TEXT, key="lane", filter_=binary("Equal", mem("g", "k"), mem("f", "k"))),
    "filter g.k = f.k, count": grouping(binary("Or", binary("GreaterThan", group_aggregation("Count", None), lit(2)),
                                               MAX_TEXT), key="lane",
                                        filter_=binary("Equal", mem("g", "k"), mem("f", "k"))),
    # Keyed aggregations, the key test among conjuncts, beside the
    # group's own.
    "keyed count beside own": grouping(binary("Or", binary("Equal", group_aggregation("Count", binary(
        "And", EQ, binary("NotEqual", mem("item", "lane"), mem("f", "k")))), lit(2)), MAX_TEXT), key="lane"),
    "keyed max, other keys": grouping(binary("Or", binary("Equal", group_aggregation("Count", None), lit(3)), binary(
        "GreaterThan", group_aggregation("Max", binary("And", NE, binary("NotEqual", mem("item", "lane"),
                                                                          mem("f", "k")))), lit("zz"))), key="lane"),
    # The bound value decides whether the group's own fold is read.
    "keyed sum against the value": grouping(binary("And", binary("LessThan", group_aggregation("Sum", EQ),
                                                                mem("f", "level")),
                                                   MAX_TEXT),
                                            key="lane"),
}

KEYS = ["a", "b", "c", "d"]
# Numbers in lane u, texts in lane v (one past "zz"), either or none in w.
LEVELS = {"u": [1, 2.5, 0], "v": ["text", "zz2", "a"], "w": [2, None, "text"]}
FLOW_KEYS = ["a", "b", "q", "c", None, "d", "a"]


def drawn_graph(seed):
    """Seven to twelve entities of a few keys, lanes and levels of both
    kinds, drawn."""
    rng = random.Random(seed)
    lanes = [rng.choice("uvvww") for _ in range(rng.randint(7, 12))]
    entities = [{"k": rng.choice(KEYS), "lane": lane, "level": rng.choice(LEVELS[lane])} for lane in lanes]
    last = len(entities) - 1
    return records_graph(entities, [(0, last, 1.0, {"k": k, "level": i % 3}) for i, k in enumerate(FLOW_KEYS)])


SEEDS = range(0, 80, 4 if SANITIZED else 1)


@pytest.mark.parametrize("shape", sorted(SHAPES))
def test_groupings_by_keyed_parts_under_many_values_give_what_the_expansion_gives(hooks, shape):
    met = set()
    for quantifier in ("ForAll", "Exists"):
        text = policy(q(quantifier, "f", "flows", SHAPES[shape]))
        for seed in SEEDS:
            g = drawn_graph(seed)
            for three_valued in (False, True):
                g.set_evaluation_mode(three_valued)
                want = outcome(lambda: hooks.evaluate_policy_by_expansion(g, text))
                assert outcome(lambda: g.evaluate_policy(text)) == want, (shape, quantifier, seed, three_valued)
                met.add(want[0])
    # The draws reach both a failing expansion and an answer.
    assert "error" in met and len(met) > 1, met


def test_the_drawn_groupings_are_decided_by_keyed_parts(hooks):
    g = drawn_graph(0)
    for shape, grouping_ in SHAPES.items():
        routes = hooks.evaluation_trace(g, policy(q("ForAll", "f", "flows", grouping_)))["routes"]
        assert "KeyedParts" in [way for _, way in routes], (shape, routes)
