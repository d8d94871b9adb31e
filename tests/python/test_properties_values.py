"""Random nested Python values through attributes, instance fields and
literals: what is stored reads back as its JSON form, what is refused
leaves nothing behind, and depth never crashes the interpreter."""
import math

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import marrowquill as mq

FUZZ = settings(max_examples=200, deadline=None, derandomize=True,
                suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large])

INTS = st.one_of(st.integers(-(2**63), 2**64 - 1), st.integers(-(2**130), 2**130),
                 st.sampled_from([2**63 - 1, 2**63, 2**64 - 1, 2**64, -(2**63), -(2**63) - 1, 2**128, -(2**127) - 1]))
FLOATS = st.floats(allow_nan=True, allow_infinity=True)
SCALARS = st.one_of(st.none(), st.booleans(), INTS, FLOATS, st.text(max_size=6))
VALUES = st.recursive(
    SCALARS,
    lambda c: st.one_of(st.lists(c, max_size=4), st.tuples(c, c),
                        st.dictionaries(st.text(max_size=4), c, max_size=4)),
    max_leaves=20)


class OutOfRange(Exception):
    pass


def attribute_form(value):
    """What an attribute reads back as; OutOfRange where it is refused."""
    if isinstance(value, bool) or value is None or isinstance(value, str):
        return value
    if isinstance(value, int):
        if not -(2**63) <= value < 2**64:
            raise OutOfRange
        return value
    if isinstance(value, float):
        return value if math.isfinite(value) else None
    if isinstance(value, (list, tuple)):
        return [attribute_form(v) for v in value]
    return {k: attribute_form(value[k]) for k in sorted(value, key=lambda k: k.encode("utf-8", "surrogatepass"))}


def same(a, b):
    """Equal with the same types at every depth, key order included."""
    if type(a) is not type(b):
        return False
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, dict):
        return list(a) == list(b) and all(same(a[k], b[k]) for k in a)
    return a == b


OWNERS = [
    lambda: (mq.Entity("E"), "set_attribute", "get_attribute"),
    lambda: (mq.Resource("R", "kg"), "set_attribute", "get_attribute"),
    lambda: (mq.Instance("i", "E"), "set_field", "get_field"),
]


@FUZZ
@given(st.sampled_from(OWNERS), VALUES)
def test_values_round_trip_as_their_json_form(owner, value):
    obj, setter, getter = owner()
    getattr(obj, setter)("k", "before")
    try:
        expected = attribute_form(value)
    except OutOfRange:
        with pytest.raises((OverflowError, Exception)) as info:
            getattr(obj, setter)("k", value)
        assert str(info.value) in ("JSON number out of range", "Python int larger than 128 bits")
        assert getattr(obj, getter)("k") == "before"
        return
    getattr(obj, setter)("k", value)
    got = getattr(obj, getter)("k")
    assert same(got, expected)
    assert same(getattr(obj, getter)("k"), got)


@FUZZ
@given(VALUES)
def test_literals_refuse_non_finite_floats_and_print_stably(value):
    def finite(v):
        if isinstance(v, float):
            return math.isfinite(v)
        if isinstance(v, (list, tuple)):
            return all(finite(x) for x in v)
        if isinstance(v, dict):
            return all(finite(x) for x in v.values())
        return True

    try:
        literal = mq.Expression.literal(value)
    except ValueError as error:
        text = str(error)
        assert (text == "Invalid float value (NaN or Infinity)" and not finite(value)) or text.startswith(
            "Cannot convert Python value to JSON: "), text
        return
    assert finite(value)
    assert str(literal) == str(mq.Expression.literal(value))
    assert literal.normalize() == mq.Expression.literal(value).normalize()


def unwrap(value, shape):
    """The depth of a one-path nesting, walked without recursion."""
    depth = 0
    while value != 1:
        assert type(value) is (list if shape == "list" else dict) and len(value) == 1
        value = value[0] if shape == "list" else value["k"]
        depth += 1
    return depth


@pytest.mark.parametrize("depth", [1, 10, 100, 500, 1000, 2000, 5000, 20000])
@pytest.mark.parametrize("shape", ["list", "dict"])
def test_deep_values_round_trip_or_raise_recursion_error(depth, shape):
    value = 1
    for _ in range(depth):
        value = [value] if shape == "list" else {"k": value}
    for obj, setter, getter in (o() for o in OWNERS):
        try:
            getattr(obj, setter)("deep", value)
        except RecursionError:
            continue
        assert unwrap(getattr(obj, getter)("deep"), shape) == depth
    try:
        literal = mq.Expression.literal(value)
    except RecursionError:
        return
    str(literal)
    literal.normalize()
