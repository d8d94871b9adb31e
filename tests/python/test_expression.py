import re

import pytest

import marrowquill as mq

E = mq.Expression
B = mq.BinaryOp
A = mq.AggregateFunction


def v(name):
    return E.variable(name)


BUILT_TEXTS = [
    (lambda: E.literal(None), "null"),
    (lambda: E.literal(1.0), "1.0"),
    (lambda: E.literal([1, {"a": "b"}]), '[1,{"a":"b"}]'),
    (lambda: E.literal('a"b'), '"a\\"b"'),
    (lambda: v("x"), "x"),
    (lambda: E.quantity("100.50", "USD"), "100.50 USD"),
    (lambda: E.quantity("5", "not-a-unit"), "5 not-a-unit"),
    (lambda: E.time("2024-01-01T00:00:00Z"), '"2024-01-01T00:00:00Z"'),
    (lambda: E.time("2024-01-01t00:00:00.5+02:00"), '"2024-01-01t00:00:00.5+02:00"'),
    (lambda: E.interval("2024-01-01T00:00:00Z", "2024-01-02T00:00:00Z"),
     'interval("2024-01-01T00:00:00Z", "2024-01-02T00:00:00Z")'),
    (lambda: E.binary(B.GreaterThanOrEqual, v("a"), E.literal(1)), "(a >= 1)"),
    (lambda: E.binary(op=B.And, left=v("a"), right=v("b")), "(a AND b)"),
    (lambda: E.unary(mq.UnaryOp.Not, v("a")), "NOT a"),
    (lambda: E.cast(v("a"), "Money"), 'a as "Money"'),
    (lambda: E.quantifier(mq.Quantifier.ExistsUnique, "f", v("flows"), E.literal(True)),
     "ExistsUnique(f in flows: true)"),
    (lambda: E.member_access("user", "name"), "user.name"),
    (lambda: E.aggregation(A.Count, v("items")), "COUNT(items)"),
    (lambda: E.aggregation(A.Sum, v("flows"), "quantity",
                           E.binary(B.GreaterThan, E.member_access("flow", "quantity"), E.literal(5))),
     "SUM(flows.quantity WHERE (flow.quantity > 5))"),
    (lambda: E.aggregation_comprehension(A.Avg, "x", v("flows"),
                                         E.binary(B.Equal, E.member_access("x", "a"), E.literal(1)),
                                         E.member_access("x", "q")),
     "AVG(x in flows WHERE (x.a == 1): x.q)"),
    (lambda: E.aggregation_comprehension(A.Sum, "x", v("flows"), E.literal(True), E.member_access("x", "q"),
                                         window=mq.WindowSpec(5, "minutes"), target_unit="kg"),
     'SUM(x in flows OVER LAST 5 "minutes": x.q AS "kg")'),
    (lambda: E.group_by("f", v("flows"), E.member_access("f", "resource"), E.literal(True),
                        filter=E.literal(False)),
     "group_by(f in flows WHERE false: f.resource) { true }"),
]


@pytest.mark.parametrize("build,text", BUILT_TEXTS)
def test_builders_render_the_engine_text(build, text):
    e = build()
    assert type(e) is E
    assert str(e) == text
    assert repr(e) == f"Expression({text})"


def test_builders_copy_their_arguments():
    a = v("a")
    both = E.binary(B.And, a, a)
    assert str(both) == "(a AND a)"
    assert both == E.binary(B.And, v("a"), v("a"))
    n = both.normalize()
    assert n.inner_expression() is not n.inner_expression()
    assert n.inner_expression() == n.inner_expression()


@pytest.mark.parametrize("call,message", [
    (lambda: E.quantity("abc", "kg"), "Invalid decimal value: Invalid decimal: unknown character"),
    (lambda: E.quantity("1.2.3", "kg"), "Invalid decimal value: Invalid decimal: two decimal points"),
    (lambda: E.quantity("", "kg"), "Invalid decimal value: Invalid decimal: no digits found"),
    (lambda: E.time("2024-01-01"), "Invalid timestamp: premature end of input"),
    (lambda: E.time("2024-01-01T00:00:00"), "Invalid timestamp: premature end of input"),
    (lambda: E.time("2024-13-01T00:00:00Z"), "Invalid timestamp: input is out of range"),
    (lambda: E.time("2024-01-01T00:00:00Zjunk"), "Invalid timestamp: trailing input"),
    (lambda: E.interval("nope", "never"), "Invalid start timestamp: input contains invalid characters"),
    (lambda: E.interval("2024-01-01T00:00:00Z", "never"), "Invalid end timestamp: input contains invalid characters"),
    (lambda: E.interval("2024-01-02T00:00:00Z", "2024-01-01T00:00:00Z"),
     "Start time must be before or equal to end time"),
    (lambda: E.literal(float("nan")), "Invalid float value (NaN or Infinity)"),
])
def test_builder_errors(call, message):
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value) == message


def test_intervals_compare_instants():
    E.interval("2024-01-01T00:00:00Z", "2024-01-01T00:00:00Z")
    # The same instant in two offsets, in either order.
    E.interval("2024-01-01T01:00:00+01:00", "2024-01-01T00:00:00Z")
    E.interval("2024-01-01T00:00:00Z", "2024-01-01T01:00:00+01:00")


def test_literal_refuses_unconvertible_values():
    with pytest.raises(ValueError, match=r"^Cannot convert Python value to JSON: "):
        E.literal(object())


@pytest.mark.parametrize("call,param", [
    (lambda: E.binary(B.And, "a", v("b")), "left"),
    (lambda: E.binary("And", v("a"), v("b")), "op"),
    (lambda: E.unary(B.And, v("a")), "op"),
    (lambda: E.variable(1), "name"),
    (lambda: E.aggregation(A.Count, v("x"), filter="x"), "filter"),
    (lambda: E.aggregation_comprehension(A.Sum, "x", v("xs"), v("p"), v("q"), window=(5, "s")), "window"),
    (lambda: v("a").is_equivalent("a"), "other"),
    (lambda: mq.WindowSpec("5", "s"), "duration"),
    (lambda: mq.WindowSpec(5, None), "unit"),
])
def test_argument_type_errors_name_the_argument(call, param):
    with pytest.raises(TypeError) as info:
        call()
    assert f"while processing '{param}'" in getattr(info.value, "__notes__", [])


def test_missing_arguments_and_no_constructor():
    with pytest.raises(TypeError, match=r"^Expression.binary\(\) missing 1 required positional argument: 'right'"):
        E.binary(B.And, v("a"))
    for cls in (E, mq.NormalizedExpression, mq.Violation, mq.EvaluationResult):
        with pytest.raises(TypeError):
            cls()


def test_expression_equality_and_hashing():
    assert v("x") == v("x")
    assert v("x") != v("y")
    assert not (v("x") != v("x"))
    assert v("x") != "x"
    assert not (v("x") == "x")
    with pytest.raises(TypeError):
        v("x") < v("y")
    with pytest.raises(TypeError):
        hash(v("x"))
    # Decimals compare by value.
    assert E.quantity("1.0", "kg") == E.quantity("1.00", "kg")


def test_commutative_operands_are_equivalent_after_normalisation():
    ab = E.binary(B.And, v("a"), v("b"))
    ba = E.binary(B.And, v("b"), v("a"))
    assert ab != ba
    assert ab.is_equivalent(ba)
    assert ab.is_equivalent(other=ba)
    na, nb = ab.normalize(), ba.normalize()
    assert na == nb and not (na != nb)
    assert hash(na) == hash(nb)
    assert len({na, nb}) == 1
    assert str(na) == str(na.inner_expression())
    assert not ab.is_equivalent(E.binary(B.Or, v("a"), v("b")))
    assert na != ab and not (na == ab)
    with pytest.raises(TypeError):
        na < nb


def test_normalized_hash_and_repr():
    seen_high = False
    for i in range(64):
        n = E.binary(B.Equal, v(f"x{i}"), E.literal(i)).normalize()
        h = n.stable_hash()
        assert 0 <= h < 2**64
        expected = h if h < 2**63 else h - 2**64
        assert hash(n) == (-2 if expected == -1 else expected)
        seen_high = seen_high or h >= 2**63
        m = re.fullmatch(r"NormalizedExpression\((.*), hash=0x([0-9a-f]{16})\)", repr(n))
        assert m and m.group(1) == str(n) and int(m.group(2), 16) == h
    assert seen_high  # some hash of the 64 lies above 2^63 and shows as negative
    # The stable hash does not depend on the process.
    assert v("a").normalize().stable_hash() == v("a").normalize().stable_hash()


def test_window_spec():
    w = mq.WindowSpec(5, "fortnights")
    assert (w.duration, w.unit) == (5, "fortnights")
    assert repr(w) == "WindowSpec(duration=5, unit='fortnights')"
    assert mq.WindowSpec(duration=2**64 - 1, unit="s").duration == 2**64 - 1
    assert mq.WindowSpec(True, "s").duration == 1  # objects with an integer index
    with pytest.raises(OverflowError):
        mq.WindowSpec(-1, "s")
    with pytest.raises(OverflowError):
        mq.WindowSpec(2**64, "s")
    assert w != mq.WindowSpec(5, "fortnights")  # identity
    hash(w)


def test_docstrings_and_signatures():
    assert mq.WindowSpec.__text_signature__ == "(duration, unit)"
    assert E.literal.__text_signature__ == "(value)"
    assert E.aggregation_comprehension.__text_signature__ == (
        "(function, variable, collection, predicate, projection, window=None, target_unit=None)")
    assert E.is_equivalent.__text_signature__ == "($self, other)"


def chain(depth, bottom="x0"):
    e = v(bottom)
    y = v("y")
    for i in range(1, depth + 1):
        e = E.binary(B.And if i % 2 else B.Or, e, y)
    return e


def chain_text(depth, bottom="x0"):
    return "(" * depth + bottom + "".join(" AND y)" if i % 2 else " OR y)" for i in range(1, depth + 1))


def test_deep_chains_build_from_python_and_stay_values():
    depth = 20_000
    e = chain(depth // 2)
    middle = e
    y = v("y")
    for i in range(depth // 2 + 1, depth + 1):
        e = E.binary(B.And if i % 2 else B.Or, e, y)
    # Building on top of a value leaves it as it was.
    assert str(middle) == chain_text(depth // 2)
    assert str(e) == chain_text(depth)
    assert e == chain(depth)
    assert e != chain(depth, bottom="x1")
    assert e.normalize().stable_hash() == chain(depth).normalize().stable_hash()
    assert e.is_equivalent(chain(depth))


def test_an_operand_reused_in_several_builders_stays_one_value():
    x = E.binary(B.GreaterThan, v("a"), E.literal(1))
    hash_before = x.normalize().stable_hash()
    negated = E.unary(mq.UnaryOp.Not, x)
    both = E.binary(B.And, x, negated)
    every = E.quantifier(mq.Quantifier.ForAll, "a", v("flows"), x)
    # Normalising rewrites NOT (a > 1) to (a <= 1); x and the trees holding it keep their own text.
    assert str(negated.normalize()) == "(a <= 1)"
    assert str(both.normalize()) == "((a > 1) AND (a <= 1))"
    assert str(x) == "(a > 1)"
    assert str(negated) == "NOT (a > 1)"
    assert str(both) == "((a > 1) AND NOT (a > 1))"
    assert str(every) == "ForAll(a in flows: (a > 1))"
    assert x == E.binary(B.GreaterThan, v("a"), E.literal(1))
    assert x.normalize().stable_hash() == hash_before
    assert negated.normalize() == E.binary(B.LessThanOrEqual, v("a"), E.literal(1)).normalize()
