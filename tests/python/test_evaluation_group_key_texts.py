"""A grouping's key is the text that names it: a text is its own, a
number, a bool or null is named by its text, so 1 and "1" share a group
while 1 and 1.0 do not, and an array or an object is no key. Held to
exact answers and to the expansion where the keys are the items
themselves or members of literal items (no graph column holds them), with
the first text or double met before, amid or after the other keys."""
import pytest

import marrowquill as mq
from test_evaluation import lit, mem, policy, var
from test_evaluation import op as binary
from test_evaluation_differential import outcome
from test_evaluation_key_differential import hooks  # noqa: F401

NOT_A_KEY = "Policy evaluation error: Group key must be a string, number, bool, or null literal, got "

# (items, whether every key stands alone in its group, else an error)
CASES = [
    ([1, "1"], False),
    ([1, 1.0], True),
    ([2, 5, 7, 2.0, "x", "7"], False),
    (["y", 3, 3.0, "3.0"], False),
    ([True, False, None, "true"], False),
    ([None, 0, False, "null"], False),
    ([0, -1, 2 ** 64 - 1, -(2 ** 63), True, None, 1.5, "1.50"], True),
    ([18446744073709551615, 1.8446744073709552e19, "x"], True),
    ([1e300, "1e300", 4.5], True),
    (["a", 1, [1]], "[1]"),
    ([{"b": 2}, "a"], '{"b":2}'),
]


def alone(key):
    """The condition: the group holds one item."""
    count = {"Aggregation": {"function": "Count", "collection": var("g"), "field": None, "filter": None}}
    return {"GroupBy": {"variable": "g", "collection": lit(None), "filter": None, "key": key,
                        "condition": binary("LessThanOrEqual", count, lit(1))}}


def groupings(items):
    """The items grouped by themselves, and as members of literal objects."""
    by_item = alone(var("g"))
    by_item["GroupBy"]["collection"] = lit(items)
    by_member = alone(mem("g", "k"))
    by_member["GroupBy"]["collection"] = lit([{"k": item} for item in items])
    return {"by item": policy(by_item), "by member": policy(by_member)}


@pytest.mark.parametrize("items,expected", CASES)
def test_keys_share_a_group_exactly_when_their_texts_are_equal(hooks, items, expected):
    g = mq.Graph()
    for order in (1, -1):
        for label, text in groupings(items[::order]).items():
            for three_valued in (False, True):
                g.set_evaluation_mode(three_valued)
                ours = outcome(lambda: g.evaluate_policy(text))
                assert ours == outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)), (label, order)
                if isinstance(expected, str):
                    assert ours == ("error", NOT_A_KEY + expected), (label, order)
                else:
                    assert ours[0] is expected, (label, order, ours)
