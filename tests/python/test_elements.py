"""The model element classes: construction, identifiers, properties, reprs,
attributes and fields."""
import dataclasses
import math
import uuid

import pytest

from reentry import Hook

A = "870d251a-48af-59d2-b9e6-6b39785d0519"
B = "59fd2693-0931-5a78-8bb1-c69734b55da3"
C = "6ba7b810-9dad-11d1-80b4-00c04fd430c8"
HEX_PATTERN = r"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"


def concept(ns, name):
    return str(uuid.uuid5(uuid.NAMESPACE_DNS, f"{ns}::{name}"))


# ------------------------------------------------------------ identifiers

def test_named_elements_get_the_concept_id_of_namespace_and_name(mq):
    assert mq.Entity("Customer").id == concept("default", "Customer")
    assert mq.Role("Buyer", "sales").id == concept("sales", "Buyer")
    assert mq.Resource("Cash", "USD", "fin").id == concept("fin", "Cash")
    assert mq.Relation("buys", A, "purchases", B).id == concept("default", "buys")
    assert mq.Instance("acme", "Customer", "crm").id == concept("crm", "Customer:acme")


def test_default_namespace_and_empty_namespace(mq):
    plain, explicit, empty = mq.Entity("Customer"), mq.Entity("Customer", "default"), mq.Entity("Customer", "")
    assert plain.id == explicit.id and repr(plain) == repr(explicit)
    assert plain.namespace is None and explicit.namespace is None
    assert empty.namespace == "" and empty.id != plain.id
    assert mq.Entity("Customer", None).namespace is None


def test_flows_and_resource_instances_get_fresh_random_ids(mq):
    f1, f2 = mq.Flow(A, B, C, 1), mq.Flow(A, B, C, 1)
    r1, r2 = mq.ResourceInstance(A, B), mq.ResourceInstance(A, B)
    assert f1.id != f2.id and r1.id != r2.id
    for x in (f1, r1):
        assert uuid.UUID(x.id).version == 4


@pytest.mark.parametrize("text", [
    A.upper(), "{" + A + "}", "urn:uuid:" + A, A.replace("-", ""), "{" + A.upper() + "}",
])
def test_any_accepted_uuid_form_reads_back_hyphenated_lower_case(mq, text):
    f = mq.Flow(text, text, text, 1)
    assert f.resource_id == f.from_id == f.to_id == A
    ri = mq.ResourceInstance(text, text)
    assert ri.resource_id == ri.entity_id == A
    rel = mq.Relation("r", text, "p", text, via_flow_id=text)
    assert rel.subject_role_id == rel.object_role_id == rel.via_flow_id == A


# ------------------------------------------------------- constructor errors

CHAR_Z = "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `z` at 1"

CONSTRUCTOR_ERRORS = [
    (lambda mq: mq.Flow("zz", "abc", "abc", math.nan), "Invalid resource_id UUID: " + CHAR_Z),
    (lambda mq: mq.Flow(A, "abc", "zz", math.nan),
     "Invalid from_id UUID: invalid length: expected length 32 for simple format, found 3"),
    (lambda mq: mq.Flow(A, B, "zz", math.nan), "Invalid to_id UUID: " + CHAR_Z),
    (lambda mq: mq.Flow(A, B, C, math.nan), "Invalid quantity value"),
    (lambda mq: mq.Flow(A, B, C, math.inf), "Invalid quantity value"),
    (lambda mq: mq.Flow(A, B, C, -1e30), "Invalid quantity value"),
    (lambda mq: mq.ResourceInstance("zz", "zz"), "Invalid resource_id UUID: " + CHAR_Z),
    (lambda mq: mq.ResourceInstance(A, "zz"), "Invalid entity_id UUID: " + CHAR_Z),
    (lambda mq: mq.Relation("r", "zz", "p", "zz", via_flow_id="zz"), "Invalid subject_role_id UUID: " + CHAR_Z),
    (lambda mq: mq.Relation("r", A, "p", "zz", via_flow_id="zz"), "Invalid object_role_id UUID: " + CHAR_Z),
    (lambda mq: mq.Relation("r", A, "p", B, via_flow_id="zz"), "Invalid via_flow_id UUID: " + CHAR_Z),
]


@pytest.mark.parametrize("make, message", CONSTRUCTOR_ERRORS)
def test_constructor_checks_ids_in_order_then_the_quantity(mq, make, message):
    with pytest.raises(ValueError) as e:
        make(mq)
    assert str(e.value) == message


def test_constructor_argument_errors(mq):
    with pytest.raises(TypeError) as e:
        mq.Relation("r")
    assert str(e.value) == ("Relation.__new__() missing 3 required positional arguments: "
                            "'subject_role_id', 'predicate', and 'object_role_id'")
    with pytest.raises(TypeError) as e:
        mq.Entity("a", "b", "c")
    assert str(e.value) == "Entity.__new__() takes from 1 to 2 positional arguments but 3 were given"
    # Arguments are extracted before any id is examined.
    with pytest.raises(TypeError) as e:
        mq.Flow("zz", B, C, "ten")
    assert e.value.__notes__ == ["while processing 'quantity'"]
    with pytest.raises(TypeError) as e:
        mq.Resource(name="Cash", unit=None)
    assert str(e.value) == "'None' is not an instance of 'str'"
    r = mq.Relation(name="r", predicate="p", object_role_id=B, subject_role_id=A, via_flow_id=None)
    assert r.via_flow_id is None


@pytest.mark.parametrize("cls", ["Mapping", "Projection"])
def test_mapping_and_projection_cannot_be_made(mq, cls):
    with pytest.raises(TypeError):
        getattr(mq, cls)()
    assert getattr(mq, cls).__doc__ is None


# -------------------------------------------------------------- quantities

@pytest.mark.parametrize("given, text, back", [
    (100.0, "100", 100.0),
    (10, "10", 10.0),
    (2.5, "2.5", 2.5),
    (0.1, "0.1", 0.1),
    (-2.5, "-2.5", -2.5),
    (0.0, "0", 0.0),
    (123456789.123456789, "123456789.1234568", 123456789.1234568),
    (1e-30, "0", 0.0),
    # The last digit kept at the 28th place is rounded like the others.
    (4.4e-29, "0", 0.0),
    (5e-29, "0.0000000000000000000000000001", 1e-28),
    (6.45e-29, "0.0000000000000000000000000001", 1e-28),
    (9e-29, "0.0000000000000000000000000001", 1e-28),
    (-9e-29, "-0.0000000000000000000000000001", -1e-28),
    (1.5e-28, "0.0000000000000000000000000002", 2e-28),
])
def test_quantity_decimal_text_and_float(mq, given, text, back):
    f = mq.Flow(A, B, C, given)
    assert repr(f).endswith(", quantity=" + text + ")")
    assert f.quantity == back and type(f.quantity) is float


# ------------------------------------------------------- properties, reprs

def test_properties(mq):
    r = mq.Resource("Cash", "USD")
    assert (r.name, r.unit, r.namespace) == ("Cash", "USD", None)
    assert mq.Resource("Widgets", "crates-of-12").unit == "crates-of-12"
    assert str(r) == "Cash (USD)" and str(mq.Entity("Customer")) == "Customer"
    f = mq.Flow(A, B, C, 5)
    assert f.namespace is None
    i = mq.Instance("acme", "Customer", "crm")
    assert (i.name, i.entity_type, i.namespace) == ("acme", "Customer", "crm")
    rel = mq.Relation("buys", A, "purchases", B)
    assert (rel.name, rel.namespace, rel.predicate, rel.subject_role_id, rel.object_role_id, rel.via_flow_id) == \
        ("buys", "default", "purchases", A, B, None)
    assert mq.Role("Buyer").namespace is None


@pytest.mark.parametrize("make, name", [
    (lambda mq: mq.Entity("x"), "name"),
    (lambda mq: mq.Entity("x"), "id"),
    (lambda mq: mq.Resource("x", "kg"), "unit"),
    (lambda mq: mq.Flow(A, B, C, 1), "quantity"),
    (lambda mq: mq.Relation("r", A, "p", B), "namespace"),
    (lambda mq: mq.Instance("a", "T"), "entity_type"),
])
def test_properties_are_read_only(mq, make, name):
    obj = make(mq)
    before = getattr(obj, name)
    with pytest.raises(AttributeError):
        setattr(obj, name, "changed")
    with pytest.raises(AttributeError):
        obj.something_new = 1
    assert getattr(obj, name) == before


NASTY = 'a"b\\c\nd\te\r\x00f\x07g\u0301h\'i\u00e9'
NASTY_SHOWN = '"a\\"b\\\\c\\nd\\te\\r\\0f\\u{7}g\\u{301}h\'i\u00e9"'


def test_reprs(mq):
    e = mq.Entity("Customer")
    assert repr(e) == f"Entity(id='{e.id}', name='Customer', namespace=\"default\")"
    ro = mq.Role("Buyer", "sales")
    assert repr(ro) == f"Role(id='{ro.id}', name='Buyer', namespace=\"sales\")"
    r = mq.Resource("Cash", "USD")
    assert repr(r) == f"Resource(id='{r.id}', name='Cash', unit='USD', namespace=\"default\")"
    f = mq.Flow(A, B, C, 12.5)
    assert repr(f) == f"Flow(id='{f.id}', resource_id='{A}', from_id='{B}', to_id='{C}', quantity=12.5)"
    ri = mq.ResourceInstance(A, B, "x")
    assert repr(ri) == f"ResourceInstance(id='{ri.id}', resource_id='{A}', entity_id='{B}', namespace=\"x\")"
    i = mq.Instance("acme", "Customer")
    assert repr(i) == f"Instance(id='{i.id}', name='acme', entity_type='Customer', namespace=\"default\")"
    rel = mq.Relation("buys", A, "purchases", B)
    assert repr(rel) == (f"Relation(id='{rel.id}', name='buys', namespace='default', predicate='purchases', "
                         f"subject='{A}', object='{B}', via_flow_id='None')")
    rel = mq.Relation("buys", A, "purchases", B, 'n"s', C)
    assert repr(rel).endswith(f"namespace='n\"s', predicate='purchases', subject='{A}', object='{B}', "
                              f"via_flow_id='{C}')")


@pytest.mark.parametrize("make", [
    lambda mq, ns: mq.Entity("E", ns),
    lambda mq, ns: mq.Role("R", ns),
    lambda mq, ns: mq.Resource("R", "kg", ns),
    lambda mq, ns: mq.ResourceInstance(A, B, ns),
    lambda mq, ns: mq.Instance("i", "E", ns),
])
def test_namespace_is_debug_quoted_in_reprs_and_plain_in_properties(mq, make):
    obj = make(mq, NASTY)
    assert repr(obj).endswith(", namespace=" + NASTY_SHOWN + ")")
    assert obj.namespace == NASTY


# ------------------------------------------------- attributes and fields

ATTRIBUTE_CLASSES = [
    lambda mq: mq.Entity("E"),
    lambda mq: mq.Role("R"),
    lambda mq: mq.Resource("R", "kg"),
    lambda mq: mq.Flow(A, B, C, 1),
    lambda mq: mq.ResourceInstance(A, B),
]


@pytest.mark.parametrize("make", ATTRIBUTE_CLASSES)
def test_attributes_round_trip_as_new_values(mq, make):
    obj = make(mq)
    cls = type(obj).__name__
    obj.set_attribute("tags", [1, "two", None])
    got = obj.get_attribute("tags")
    assert got == [1, "two", None]
    got.append("three")
    assert obj.get_attribute("tags") == [1, "two", None]
    assert obj.get_attribute("tags") is not obj.get_attribute("tags")
    obj.set_attribute("tags", {"b": 1, "a": (True, 2.5)})
    assert list(obj.get_attribute("tags").items()) == [("a", [True, 2.5]), ("b", 1)]
    obj.set_attribute(key="n", value=18446744073709551615)
    assert obj.get_attribute("n") == 18446744073709551615
    with pytest.raises(KeyError) as e:
        obj.get_attribute("missing 'k'")
    assert e.value.args == ("Attribute 'missing 'k'' not found",)
    with pytest.raises(TypeError) as e:
        obj.get_attribute(1)
    assert e.value.__notes__ == ["while processing 'key'"]
    assert type(obj).set_attribute.__text_signature__ == "($self, key, value)", cls
    assert type(obj).get_attribute.__text_signature__ == "($self, key)", cls


@pytest.mark.parametrize("make", ATTRIBUTE_CLASSES)
def test_failed_set_attribute_stores_nothing(mq, make):
    obj = make(mq)
    obj.set_attribute("k", "kept")
    with pytest.raises(TypeError) as e:
        obj.set_attribute("k", [1, object()])
    assert str(e.value) == "unsupported type object"
    with pytest.raises(Exception) as e:
        obj.set_attribute("fresh", 2 ** 64)
    assert str(e.value) == "JSON number out of range"
    assert obj.get_attribute("k") == "kept"
    with pytest.raises(KeyError):
        obj.get_attribute("fresh")


def test_instance_fields(mq):
    @dataclasses.dataclass
    class Address:
        city: str
        zip: int

    i = mq.Instance("acme", "Customer")
    i.set_field("address", Address("Oslo", 150))
    i.set_field("score", math.inf)
    assert i.get_field("address") == {"city": "Oslo", "zip": 150}
    assert i.get_field("score") is None
    with pytest.raises(KeyError) as e:
        i.get_field("age")
    assert e.value.args == ("Field 'age' not found",)
    assert not hasattr(i, "set_attribute")
    assert not hasattr(mq.Relation("r", A, "p", B), "set_attribute")


def test_elements_compare_and_hash_by_identity(mq):
    a, b = mq.Entity("Customer"), mq.Entity("Customer")
    assert a.id == b.id and a != b and a == a
    assert len({a, b}) == 2


# ---------------------------------------------------------------- borrows

def test_reentrant_calls_on_an_element_being_changed(mq):
    e = mq.Entity("E")
    reads = Hook(lambda: e.get_attribute("k"))
    e.set_attribute("k", reads)
    writes = Hook(lambda: e.set_attribute("other", 1))
    e.set_attribute("k", writes)
    shows = Hook(lambda: repr(e))
    e.set_attribute("k", shows)
    assert reads.seen == ["Already mutably borrowed"]
    assert writes.seen == ["Already borrowed"]
    assert shows.seen == ["Already mutably borrowed"]
    # Nothing stays held afterwards.
    e.set_attribute("other", 2)
    assert e.get_attribute("other") == 2 and e.name == "E"
