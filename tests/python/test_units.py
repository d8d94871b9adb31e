"""Unit and Dimension: plain values built from their parts."""
import math

import pytest


def test_unit_holds_its_parts(mq):
    u = mq.Unit("lb", "pound", "mass", 0.45359237, "kg")
    assert (u.symbol, u.name, u.base_unit, u.base_factor) == ("lb", "pound", "kg", 0.45359237)
    assert repr(u) == "Unit('lb')"


@pytest.mark.parametrize("factor, shown", [
    (1, 1.0), (0, 0.0), (2.5, 2.5), (1e-6, 1e-6), (-3, -3.0),
    # Tiny factors keep their last rounded digit at the 28th place.
    (9e-29, 1e-28), (5e-29, 1e-28), (1e-28, 1e-28), (4.4e-29, 0.0),
])
def test_unit_factor_reads_back_as_the_same_float(mq, factor, shown):
    u = mq.Unit("x", "x", "count", factor, "x")
    assert u.base_factor == shown
    assert type(u.base_factor) is float


@pytest.mark.parametrize("factor", [math.nan, math.inf, -math.inf, 1e30])
def test_unit_factor_that_is_no_decimal_is_refused(mq, factor):
    with pytest.raises(ValueError) as e:
        mq.Unit("x", "x", "count", factor, "x")
    assert str(e.value) == "Invalid base_factor"


def test_unit_arguments_are_checked_in_order(mq):
    with pytest.raises(TypeError) as e:
        mq.Unit("x", 1, "mass", "not a number", "x")
    assert str(e.value) == "'int' object is not an instance of 'str'"
    assert e.value.__notes__ == ["while processing 'name'"]
    with pytest.raises(TypeError) as e:
        mq.Unit("x", "x", "mass", "1.0", "x")
    assert e.value.__notes__ == ["while processing 'base_factor'"]
    with pytest.raises(TypeError) as e:
        mq.Unit("x", "x", "mass", 1.0)
    assert str(e.value) == "Unit.__new__() missing 1 required positional argument: 'base_unit'"


def test_unit_is_not_registered_and_compares_by_identity(mq):
    a = mq.Unit("zz-not-registered", "z", "Mass", 1, "kg")
    b = mq.Unit("zz-not-registered", "z", "Mass", 1, "kg")
    assert a != b and a == a
    # A resource made with the same symbol still gets an ad-hoc unit.
    assert mq.Resource("R", "zz-not-registered").unit == "zz-not-registered"


def test_unit_properties_are_read_only(mq):
    u = mq.Unit("kg", "kilogram", "mass", 1, "kg")
    with pytest.raises(AttributeError):
        u.symbol = "g"
    assert u.symbol == "kg"


@pytest.mark.parametrize("text, shown", [
    ("temperature", "Temperature"),
    ("MASS", "Mass"),
    ("Length", "Length"),
    ("volume", "Volume"),
    ("currency", "Currency"),
    ("TIME", "Time"),
    ("count", "Count"),
    ("Two Words", "two words"),
    ("Energy", "energy"),
    ("", ""),
])
def test_dimension_parse(mq, text, shown):
    d = mq.Dimension.parse(text)
    assert str(d) == shown
    assert repr(d) == "Dimension('" + shown + "')"


def test_dimension_has_no_constructor(mq):
    with pytest.raises(TypeError):
        mq.Dimension()
    assert mq.Dimension.parse.__text_signature__ == "(name)"
    with pytest.raises(TypeError) as e:
        mq.Dimension.parse(3)
    assert e.value.__notes__ == ["while processing 'name'"]


def test_docstrings(mq):
    assert mq.Unit.__text_signature__ == "(symbol, name, dimension, base_factor, base_unit)"
