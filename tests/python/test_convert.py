"""Python <-> JSON value conversions, through the test-only module: both
functions convert a Python value to a JSON value and back to Python."""
import collections
import dataclasses
import decimal
import math

import numpy as np
import pytest

from test_binding_calls import load_test_hooks


@pytest.fixture(scope="module")
def t():
    return load_test_hooks()


def same(a, b):
    """Equal with the same types at every depth (1 != 1.0, True != 1)."""
    if type(a) is not type(b):
        return False
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, dict):
        return list(a) == list(b) and all(same(a[k], b[k]) for k in a)
    return a == b


class Index:
    def __index__(self):
        return 5


class Custom:
    pass


@dataclasses.dataclass
class Point:
    y: int
    x: list


NESTED = {"b": 1, "a": [True, None, 2.5, -3, "x"]}
NESTED_BACK = {"a": [True, None, 2.5, -3, "x"], "b": 1}

LITERAL_OK = [
    (None, None),
    (True, True),
    (np.True_, True),
    (3, 3),
    (-3, -3),
    (2**63 - 1, 2**63 - 1),
    (-(2**63), -(2**63)),
    (2**63, 9223372036854775808.0),
    (2**64, 18446744073709551616.0),
    (3.0, 3.0),
    (Index(), 5),
    (decimal.Decimal("1.5"), 1.5),
    ("héllo", "héllo"),
    ((1, 2), [1, 2]),
    ([1, [2, [3, []]]], [1, [2, [3, []]]]),
    (NESTED, NESTED_BACK),
    ({"z": {"b": 1, "a": 2}}, {"z": {"a": 2, "b": 1}}),
]


@pytest.mark.parametrize("value,expected", LITERAL_OK)
def test_literal_conversion(t, value, expected):
    assert same(t.literal(value), expected)


LITERAL_REFUSED = [
    (math.nan, ValueError, "Invalid float value (NaN or Infinity)"),
    (math.inf, ValueError, "Invalid float value (NaN or Infinity)"),
    ([1, -math.inf], ValueError, "Invalid float value (NaN or Infinity)"),
    ({1: 2}, TypeError, "'int' object is not an instance of 'str'"),
    ({1, 2}, ValueError, "Cannot convert Python value to JSON: {1, 2}"),
    (b"x", ValueError, "Cannot convert Python value to JSON: b'x'"),
    (10**400, ValueError, "Cannot convert Python value to JSON: " + str(10**400)),
    ({"a": [object]}, ValueError, "Cannot convert Python value to JSON: <class 'object'>"),
]


@pytest.mark.parametrize("value,exc,message", LITERAL_REFUSED)
def test_literal_refusals(t, value, exc, message):
    with pytest.raises(exc) as info:
        t.literal(value)
    assert type(info.value) is exc
    assert str(info.value) == message


ATTRIBUTE_OK = [
    (None, None),
    (True, True),
    (2**64 - 1, 2**64 - 1),
    (-(2**63), -(2**63)),
    (2.5, 2.5),
    (math.inf, None),
    (-math.inf, None),
    (math.nan, None),
    ("x", "x"),
    ((1, "a"), [1, "a"]),
    ({1, 2}, [1, 2]),
    (frozenset({3}), [3]),
    (range(3), [0, 1, 2]),
    (collections.OrderedDict(b=1, a=2), {"a": 2, "b": 1}),
    (NESTED, NESTED_BACK),
    (Point(1, [2.0]), {"x": [2.0], "y": 1}),
]


@pytest.mark.parametrize("value,expected", ATTRIBUTE_OK)
def test_attribute_conversion(t, value, expected):
    assert same(t.attribute(value), expected)


ATTRIBUTE_REFUSED = [
    (2**64, Exception, "JSON number out of range"),
    (2**127, Exception, "JSON number out of range"),
    (2**128 - 1, Exception, "JSON number out of range"),
    (-(2**63) - 1, Exception, "JSON number out of range"),
    (-(2**127), Exception, "JSON number out of range"),
    (2**128, OverflowError, "Python int larger than 128 bits"),
    (-(2**127) - 1, OverflowError, "Python int larger than 128 bits"),
    ({1: "a"}, TypeError, "unexpected type: 'int' object is not an instance of 'str'"),
    (b"x", Exception, "invalid type: byte array, expected any valid JSON value"),
    (bytearray(b"x"), TypeError, "unexpected type: 'bytearray' object is not an instance of 'bytes'"),
    (Custom(), TypeError, "unsupported type Custom"),
    ([1, Custom()], TypeError, "unsupported type Custom"),
    (np.True_, TypeError, "unsupported type bool"),
]


@pytest.mark.parametrize("value,exc,message", ATTRIBUTE_REFUSED)
def test_attribute_refusals(t, value, exc, message):
    with pytest.raises(exc) as info:
        t.attribute(value)
    assert type(info.value) is exc
    assert str(info.value) == message


@pytest.mark.parametrize("fn", ["literal", "attribute"])
def test_self_reference_and_deep_nesting_raise_recursion_error(t, fn):
    loop = []
    loop.append(loop)
    with pytest.raises(RecursionError):
        getattr(t, fn)(loop)
    deep = []
    for _ in range(100_000):
        deep = [deep]
    with pytest.raises(RecursionError):
        getattr(t, fn)(deep)
    looped = {}
    looped["me"] = looped
    with pytest.raises(RecursionError):
        getattr(t, fn)(looped)


@pytest.mark.parametrize("fn", ["literal", "attribute"])
def test_dict_changed_during_conversion_raises_runtime_error(t, fn):
    data = {}

    class Grows:
        def __index__(self):
            data["later"] = 1
            return 1

    class GrowsSeq(collections.abc.Sequence):
        def __len__(self):
            data["later"] = 1
            return 0

        def __getitem__(self, i):
            raise IndexError

    data["a"] = Grows() if fn == "literal" else GrowsSeq()
    with pytest.raises(RuntimeError, match="^dictionary changed size during iteration$"):
        getattr(t, fn)(data)


def test_errors_from_walking_a_collection_pass_through(t):
    class Broken(collections.abc.Sequence):
        def __len__(self):
            return 1

        def __getitem__(self, i):
            raise LookupError("broken item")

    with pytest.raises(LookupError, match="broken item"):
        t.attribute(Broken())


def test_conversions_differ_where_documented(t):
    assert same(t.literal(2**63), 9223372036854775808.0)
    assert same(t.attribute(2**63), 2**63)
    with pytest.raises(ValueError):
        t.literal(math.inf)
    assert t.attribute(math.inf) is None
    assert same(t.literal(np.True_), True)


class RaisingHooks:
    """Each conversion hook raises an error of the user's own choosing."""

    class Index:
        def __index__(self):
            raise KeyError("x")

    class Float:
        def __float__(self):
            raise LookupError("no float")

    class IndexTypeError:
        def __index__(self):
            raise TypeError("own type error")


@pytest.mark.parametrize("value,exc,message", [
    (RaisingHooks.Index(), KeyError, "'x'"),
    ([1, {"a": RaisingHooks.Index()}], KeyError, "'x'"),
    (RaisingHooks.Float(), LookupError, "no float"),
    (RaisingHooks.IndexTypeError(), TypeError, "own type error"),
])
def test_errors_raised_by_a_values_own_hooks_reach_the_caller(t, mq, value, exc, message):
    for convert in (t.literal, mq.Expression.literal):
        with pytest.raises(exc) as info:
            convert(value)
        assert type(info.value) is exc
        assert str(info.value) == message
