"""The call protocol, driven through the test-only module that the extension
installs when MARROWQUILL_TEST_HOOKS=1 is set at import."""
import importlib
import os
import sys
import weakref

import numpy as np
import pytest


def load_test_hooks():
    if "_marrowquill_testing" not in sys.modules:
        saved = sys.modules.pop("marrowquill", None)
        os.environ["MARROWQUILL_TEST_HOOKS"] = "1"
        try:
            importlib.import_module("marrowquill")
        finally:
            del os.environ["MARROWQUILL_TEST_HOOKS"]
            if saved is not None:
                sys.modules["marrowquill"] = saved
    return sys.modules["_marrowquill_testing"]


@pytest.fixture(scope="module")
def t():
    return load_test_hooks()


def test_hooks_are_absent_without_the_environment_variable(mq):
    assert "_testing" not in " ".join(dir(mq))
    assert not hasattr(mq, "Probe")


# ------------------------------------------------------- argument matching

MATCHING = [
    # (call, message)
    (lambda t: t.Probe("a", "b", "c"),
     "Probe.__new__() takes from 1 to 2 positional arguments but 3 were given"),
    (lambda t: t.Probe(), "Probe.__new__() missing 1 required positional argument: 'name'"),
    (lambda t: t.Probe("a", nmae="x"), "Probe.__new__() got an unexpected keyword argument 'nmae'"),
    (lambda t: t.Probe("a", name="b"), "Probe.__new__() got multiple values for argument 'name'"),
    (lambda t: t.Probe("p").match(),
     "Probe.match() missing 3 required positional arguments: 'a', 'b', and 'c'"),
    (lambda t: t.Probe("p").match(1),
     "Probe.match() missing 2 required positional arguments: 'b' and 'c'"),
    (lambda t: t.Probe("p").match(1, c=3),
     "Probe.match() missing 1 required positional argument: 'b'"),
    (lambda t: t.Probe("p").match(1, 2, 3, 4, 5),
     "Probe.match() takes from 3 to 4 positional arguments but 5 were given"),
    (lambda t: t.Probe("p").two(1, 2, 3), "Probe.two() takes 2 positional arguments but 3 were given"),
    (lambda t: t.text(1, 2), "text() takes 1 positional arguments but 2 were given"),
    (lambda t: t.optional_text(1, 2), "optional_text() takes from 0 to 1 positional arguments but 2 were given"),
    (lambda t: t.concat(), "concat() missing 2 required positional arguments: 'a' and 'b'"),
    (lambda t: t.concat("x", a="y"), "concat() got multiple values for argument 'a'"),
    (lambda t: t.concat("x", "y", c="z"), "concat() got an unexpected keyword argument 'c'"),
    (lambda t: t.Probe.make(), "Probe.make() missing 1 required positional argument: 'name'"),
]


@pytest.mark.parametrize("call,message", MATCHING)
def test_argument_matching_messages(t, call, message):
    with pytest.raises(TypeError) as info:
        call(t)
    assert str(info.value) == message
    assert not getattr(info.value, "__notes__", None)


def test_keywords_fill_any_parameter(t):
    p = t.Probe(name="n", namespace="ns")
    assert (p.name, p.namespace) == ("n", "ns")
    assert p.match(c=3, a=1, b=2) == (1, 2, 3, None)
    assert p.match(1, 2, 3, d="x") == (1, 2, 3, "x")
    assert t.concat(b="2", a="1") == "12"


def test_matching_fails_before_any_conversion(t):
    # the surplus argument is reported although the first is mistyped
    with pytest.raises(TypeError, match="takes 2 positional"):
        t.concat(1, 2, 3)


# ------------------------------------------------------------ argument kinds

class Index:
    def __init__(self, v):
        self.v = v

    def __index__(self):
        return self.v


class Floaty:
    def __float__(self):
        return 2.5


ACCEPTED = [
    ("text", "héllo", "héllo"),
    ("optional_text", None, None),
    ("optional_text", "x", "x"),
    ("unsigned_integer", 2**64 - 1, 2**64 - 1),
    ("unsigned_integer", Index(7), 7),
    ("unsigned_integer", True, 1),
    ("signed_integer", -(2**63), -(2**63)),
    ("signed_integer", Index(-4), -4),
    ("optional_unsigned", None, None),
    ("optional_unsigned", 3, 3),
    ("number", 1.5, 1.5),
    ("number", 3, 3.0),
    ("number", Floaty(), 2.5),
    ("number", Index(2), 2.0),
    ("flag", True, True),
    ("flag", False, False),
    ("flag", np.True_, True),
    ("flag", np.bool_(False), False),
    ("optional_flag", None, None),
    ("optional_flag", np.bool_(True), True),
    ("any_value", Ellipsis, Ellipsis),
]


@pytest.mark.parametrize("fn,value,expected", ACCEPTED)
def test_argument_kinds_accept(t, fn, value, expected):
    result = getattr(t, fn)(value)
    assert result == expected and type(result) is type(expected)


REFUSED = [
    ("text", 1, TypeError, "'int' object is not an instance of 'str'"),
    ("text", None, TypeError, "'None' is not an instance of 'str'"),
    ("text", b"x", TypeError, "'bytes' object is not an instance of 'str'"),
    ("text", "\ud800", UnicodeEncodeError, None),
    ("optional_text", 5, TypeError, "'int' object is not an instance of 'str'"),
    ("unsigned_integer", -1, OverflowError, None),
    ("unsigned_integer", 2**64, OverflowError, None),
    ("unsigned_integer", 1.0, TypeError, None),
    ("unsigned_integer", None, TypeError, None),
    ("signed_integer", 2**63, OverflowError, None),
    ("signed_integer", "1", TypeError, None),
    ("number", "1.0", TypeError, None),
    ("number", 10**400, OverflowError, None),
    ("flag", 1, TypeError, "'int' object is not an instance of 'bool'"),
    ("flag", 0, TypeError, "'int' object is not an instance of 'bool'"),
    ("flag", None, TypeError, "'None' is not an instance of 'bool'"),
    ("flag", np.int64(1), TypeError, "'int64' object is not an instance of 'bool'"),
    ("optional_flag", 1, TypeError, "'int' object is not an instance of 'bool'"),
    ("binary_op", 19, TypeError, "'int' object is not an instance of 'BinaryOp'"),
    ("binary_op", None, TypeError, "'None' is not an instance of 'BinaryOp'"),
    ("probe", "p", TypeError, "'str' object is not an instance of 'Probe'"),
    ("optional_probe", 1, TypeError, "'int' object is not an instance of 'Probe'"),
]


@pytest.mark.parametrize("fn,value,exc,message", REFUSED)
def test_argument_kinds_refuse_with_note(t, fn, value, exc, message):
    with pytest.raises(exc) as info:
        getattr(t, fn)(value)
    if message is not None:
        assert str(info.value) == message
    param = "value"
    assert info.value.__notes__ == [f"while processing '{param}'"]


def test_type_check_names_the_qualified_class(t):
    class Outer:
        class Inner:
            pass
    with pytest.raises(TypeError) as info:
        t.text(Outer.Inner())
    assert str(info.value) == (
        "'test_type_check_names_the_qualified_class.<locals>.Outer.Inner' object is not an instance of 'str'")


def test_enum_member_kind(t, mq):
    assert t.binary_op(mq.BinaryOp.During) == 19
    with pytest.raises(TypeError, match="'UnaryOp' object is not an instance of 'BinaryOp'"):
        t.binary_op(mq.UnaryOp.Not)


def test_object_kinds(t):
    p = t.Probe("obj")
    assert t.probe(p) == "obj"
    assert t.optional_probe() is None
    assert t.optional_probe(None) is None
    assert t.optional_probe(p) == "obj"


def test_default_other_than_none_is_taken_only_when_omitted(t):
    assert t.defaulted() == 4
    assert t.defaulted(9) == 9
    with pytest.raises(TypeError) as info:
        t.defaulted(None)
    assert info.value.__notes__ == ["while processing 'width'"]


def test_conversion_stops_at_first_failing_parameter(t):
    with pytest.raises(TypeError) as info:
        t.concat(1, 2)
    assert info.value.__notes__ == ["while processing 'a'"]
    with pytest.raises(TypeError) as info:
        t.concat("x", 2)
    assert info.value.__notes__ == ["while processing 'b'"]


# ----------------------------------------------------- classes and results

def test_constructible_class_flags(t):
    P = t.Probe
    assert P.__module__ == "builtins"
    assert P.__doc__ == ""
    assert P.__text_signature__ == "(name, namespace=None)"
    assert P.match.__text_signature__ == "($self, a, b, c, d=None)"
    assert P.match.__doc__ == "Echoes its arguments."
    assert P.make.__text_signature__ == "(name)"
    assert t.concat.__text_signature__ == "(a, b)"
    with pytest.raises(TypeError, match="not an acceptable base type"):
        type("Sub", (P,), {})
    p = P("x")
    assert not hasattr(p, "__dict__")
    with pytest.raises(TypeError):
        weakref.ref(p)
    with pytest.raises(AttributeError):
        p.name = "y"
    assert hash(p) == hash(p) and p != P("x")  # identity hash and equality


def test_no_argument_method_refuses_arguments(t):
    with pytest.raises(TypeError, match=r"takes no arguments \(1 given\)"):
        t.Probe("abc").length(1)
    assert t.Probe("abc").length() == 3


def test_result_kinds(t, mq):
    p = t.Probe("n")
    assert repr(p) == "Probe('n')" and str(p) == "n"
    assert p.namespace is None and t.Probe("n", "ns").namespace == "ns"
    assert p.pair() == ("n", "default")
    assert p.nothing() is None
    made = t.Probe.make("m")
    assert type(made) is t.Probe and made.name == "m"
    many = t.Probe.many(3)
    assert [x.name for x in many] == ["p0", "p1", "p2"]
    assert len({id(x) for x in many}) == 3
    assert t.Probe.severity(1) is mq.Severity.Warning
    assert t.Probe.severity(2) is mq.Severity.Info


# ----------------------------------------------------------------- borrows

def test_exclusive_borrow_refuses_everything_else(t):
    p = t.Probe("p")
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        p.hold(lambda: p.name)
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        p.hold(lambda: repr(p))
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        p.hold(lambda: p.hold(lambda: None))
    with pytest.raises(RuntimeError) as info:
        p.absorb(p)  # the argument's shared borrow meets the exclusive one
    assert str(info.value) == "Already mutably borrowed"
    assert info.value.__notes__ == ["while processing 'other'"]


def test_shared_borrows_overlap_and_block_exclusive(t):
    p = t.Probe("p")
    assert p.peek(lambda: p.peek(lambda: p.name)) == "p"
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        p.peek(lambda: p.hold(lambda: None))


def test_borrows_are_released_on_every_path(t):
    p = t.Probe("p")
    with pytest.raises(ZeroDivisionError):
        p.hold(lambda: 1 / 0)
    with pytest.raises(BaseException):
        p.fail("throw")
    with pytest.raises(TypeError):
        p.absorb("not a probe")
    q = t.Probe("q")
    p.absorb(q)
    assert p.hold(lambda: "done") == "done"
    assert p.name == "p!q!"  # hold appends "!" before calling back
    assert q.hold(lambda: 1) == 1  # argument borrow released too


# ------------------------------------------------------------------ faults

@pytest.mark.parametrize("how,message", [
    ("throw", "boom"),
    ("throw-other", "internal error in marrowquill"),
    ("panic", "invariant broken"),
])
def test_internal_faults_raise_panic_exception(t, how, message):
    with pytest.raises(BaseException) as info:
        t.Probe("p").fail(how)
    exc = info.value
    assert type(exc) is t.PanicException
    assert str(exc) == message
    assert not isinstance(exc, Exception)
    assert t.PanicException.__bases__ == (BaseException,)


def test_out_of_memory_raises_memory_error(t):
    with pytest.raises(MemoryError):
        t.Probe("p").fail("out-of-memory")


def test_messages_are_kept_whole(t):
    # an embedded NUL neither cuts the text short nor hides the keyword
    with pytest.raises(ValueError) as info:
        t.Probe("p").fail("value:a\x00b")
    assert str(info.value) == "a\x00b"
    with pytest.raises(TypeError) as info:
        t.Probe(**{"na\x00me": "x"})
    assert str(info.value) == "Probe.__new__() got an unexpected keyword argument 'na\x00me'"
    with pytest.raises(TypeError) as info:
        t.concat("x", "y", **{"\ud800": 1})
    assert str(info.value) == "concat() got an unexpected keyword argument '\ud800'"
    # bytes that are not UTF-8 still give the operation's own exception
    with pytest.raises(ValueError) as info:
        t.Probe("p").fail("not-utf8")
    assert str(info.value) == "byte \ufffd here"


def test_engine_failures_map_to_python_exceptions(t):
    with pytest.raises(ValueError, match="^Bad value: x$"):
        t.Probe("p").fail("value")
    with pytest.raises(KeyError) as info:
        t.Probe("p").fail("key")
    assert info.value.args == ("Attribute 'x' not found",)
    assert t.Probe("p").fail("fine") == "fine"


def test_module_functions_are_bound_and_listed(t):
    assert t.text.__self__ is t
    assert t.text.__module__ == "_marrowquill_testing"
    assert t.__all__[:3] == ["text", "optional_text", "unsigned_integer"]
    assert "Probe" not in t.__all__  # added directly, not through the registration primitive
