"""The Graph class: building from element objects, value semantics, lookups,
listings, associations, failures and borrows."""
import json
import threading
import uuid

import pytest

from reentry import Hook

MISSING = "00000000-0000-4000-8000-000000000000"


@pytest.fixture
def supply(mq):
    """A small graph: two entities, one resource, one flow between them."""
    g = mq.Graph()
    factory, shop = mq.Entity("Factory"), mq.Entity("Shop")
    steel = mq.Resource("Steel", "kg")
    for e in (factory, shop):
        g.add_entity(e)
    g.add_resource(steel)
    flow = mq.Flow(steel.id, factory.id, shop.id, 10)
    g.add_flow(flow)
    return g, factory, shop, steel, flow


def snapshot(g):
    return (repr(g), [f.id for f in g.all_flows()], [e.id for e in g.all_entities()],
            [r.id for r in g.all_resources()], [i.id for i in g.all_instances()],
            [r.id for r in g.all_roles()], [r.id for r in g.all_relations()])


# ------------------------------------------------------------------- basics

def test_new_graph_is_empty(mq):
    g = mq.Graph()
    assert repr(g) == "Graph(entities=0, resources=0, flows=0, instances=0)"
    for count in ("entity_count", "instance_count", "resource_count", "flow_count", "pattern_count",
                  "role_count", "relation_count"):
        assert getattr(g, count)() == 0
    for listing in ("all_entities", "all_resources", "all_flows", "all_instances", "all_roles", "all_relations"):
        assert getattr(g, listing)() == []
    with pytest.raises(TypeError) as e:
        mq.Graph(1)
    assert str(e.value) == "Graph.__new__() takes 0 positional arguments but 1 was given"
    with pytest.raises(TypeError):
        g.entity_count(1)


def test_class_surface(mq):
    assert mq.Graph.__text_signature__ == "()"
    assert mq.Graph.add_flow.__text_signature__ == "($self, flow)"
    # Methods keep their fixed order whichever file defines them.
    names = [n for n in mq.Graph.__dict__ if not n.startswith("__")]
    assert names[:6] == ["add_entity", "add_resource", "add_flow", "add_instance", "add_role", "add_relation"]
    assert names.index("all_relations") < names.index("add_association")
    with pytest.raises(AttributeError):
        mq.Graph().entity_count = 3


def test_building_and_reading_back(mq, supply):
    g, factory, shop, steel, flow = supply
    role = mq.Role("Supplier")
    g.add_role(role)
    rel = mq.Relation("supplies", role.id, "supplies", role.id, via_flow_id=flow.id)
    g.add_relation(rel)
    ri = mq.ResourceInstance(steel.id, shop.id)
    g.add_instance(ri)
    assert repr(g) == "Graph(entities=2, resources=1, flows=1, instances=1)"
    assert (g.role_count(), g.relation_count(), g.pattern_count()) == (1, 1, 0)
    assert [e.name for e in g.all_entities()] == ["Factory", "Shop"]
    assert [repr(x) for x in g.all_flows()] == [repr(flow)]
    assert [repr(x) for x in g.all_relations()] == [repr(rel)]
    assert [repr(x) for x in g.all_roles()] == [repr(role)]
    assert [repr(x) for x in g.all_instances()] == [repr(ri)]
    assert repr(g.get_instance(ri.id)) == repr(ri)
    assert repr(g.get_resource(steel.id)) == repr(steel)
    assert g.get_flow(flow.id).quantity == 10.0
    assert (g.has_flow(flow.id), g.has_instance(ri.id), g.has_resource(steel.id)) == (True, True, True)
    assert (g.has_flow(MISSING), g.get_flow(MISSING), g.get_instance(MISSING)) == (False, None, None)


# --------------------------------------------------------- value semantics

def test_adding_copies_and_every_getter_returns_a_new_object(mq, supply):
    g, factory, *_ = supply
    factory.set_attribute("city", "Oslo")
    got = g.get_entity(factory.id)
    with pytest.raises(KeyError):
        got.get_attribute("city")
    got.set_attribute("city", "Bergen")
    again = g.get_entity(factory.id)
    assert again is not got
    with pytest.raises(KeyError):
        again.get_attribute("city")
    assert g.all_entities()[0] is not g.all_entities()[0]
    listed = g.all_entities()
    listed.clear()
    assert g.entity_count() == 2


# ------------------------------------------------------------- UUID texts

KNOWN = "870d251a-48af-59d2-b9e6-6b39785d0519"  # Entity("Customer")
PREFIX = "Invalid UUID: "
CHAR = "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `{}` at {}"

ACCEPTED = [
    KNOWN,
    KNOWN.upper(),
    KNOWN.replace("-", ""),
    KNOWN.replace("-", "").upper(),
    "{" + KNOWN + "}",
    "{" + KNOWN.upper() + "}",
    "urn:uuid:" + KNOWN,
    "urn:uuid:" + KNOWN.upper(),
]

REFUSED = [
    ("abc", "invalid length: expected length 32 for simple format, found 3"),
    ("", "invalid length: expected length 32 for simple format, found 0"),
    (KNOWN.replace("-", "") + "0", "invalid length: expected length 32 for simple format, found 33"),
    ("zz", CHAR.format("z", 1)),
    ("not-a-uuid", CHAR.format("n", 1)),
    ("{zz}", CHAR.format("z", 2)),
    ("urn:uuid:zz", CHAR.format("z", 10)),
    ("URN:UUID:" + KNOWN, CHAR.format("U", 1)),
    (KNOWN[:10] + "ü", CHAR.format("ü", 11)),
    ("1234-5678", "invalid group count: expected 5, found 2"),
    ("{}", "invalid group count: expected 5, found 1"),
    ("urn:uuid:" + KNOWN.replace("-", ""), "invalid group count: expected 5, found 1"),
    ("870d251a48-a-59d2-b9e6-6b39785d0519", "invalid group length in group 0: expected 8, found 10"),
    ("870d251a-48af5-9d2-b9e6-6b39785d0519", "invalid group length in group 1: expected 4, found 5"),
    (KNOWN[:-1], "invalid group length in group 4: expected 12, found 11"),
    ("{" + KNOWN[:-1] + "}", "invalid group length in group 4: expected 12, found 13"),
]


@pytest.mark.parametrize("text", ACCEPTED)
def test_has_entity_accepts_every_uuid_form(mq, text):
    g = mq.Graph()
    assert g.has_entity(text) is False
    g.add_entity(mq.Entity("Customer"))
    assert g.has_entity(text) is True


@pytest.mark.parametrize("text, message", REFUSED)
def test_has_entity_refuses_other_texts(mq, text, message):
    with pytest.raises(ValueError) as e:
        mq.Graph().has_entity(text)
    assert str(e.value) == PREFIX + message


@pytest.mark.parametrize("method", ["has_entity", "has_resource", "has_flow", "has_instance", "get_entity",
                                    "get_resource", "get_flow", "get_instance", "flows_from", "flows_to",
                                    "entity_contract_json"])
def test_every_lookup_by_id_uses_the_uuid_rule(mq, method):
    with pytest.raises(ValueError) as e:
        getattr(mq.Graph(), method)("not-a-uuid")
    assert str(e.value) == PREFIX + CHAR.format("n", 1)
    with pytest.raises(TypeError) as e:
        getattr(mq.Graph(), method)(None)
    assert str(e.value) == "'None' is not an instance of 'str'"


# ------------------------------------------------------------ add failures

def test_add_flow_checks_in_order_and_changes_nothing_on_failure(mq, supply):
    g, factory, shop, steel, flow = supply
    before = snapshot(g)
    cases = [
        (flow, f"Flow with ID {flow.id} already exists"),
        (mq.Flow(MISSING, MISSING, MISSING, 1), "Source entity not found"),
        (mq.Flow(MISSING, factory.id, MISSING, 1), "Target entity not found"),
        (mq.Flow(MISSING, factory.id, shop.id, 1), "Resource not found"),
    ]
    for bad, message in cases:
        with pytest.raises(ValueError) as e:
            g.add_flow(bad)
        assert str(e.value) == "Add flow error: " + message
        assert snapshot(g) == before
    ok = mq.Flow(steel.id, shop.id, factory.id, 1)
    g.add_flow(ok)
    assert g.flow_count() == 2


def test_add_instance_checks_in_order(mq, supply):
    g, factory, shop, steel, flow = supply
    ri = mq.ResourceInstance(steel.id, shop.id)
    g.add_instance(ri)
    cases = [
        (ri, f"Instance with ID {ri.id} already exists"),
        (mq.ResourceInstance(MISSING, MISSING), "Entity not found"),
        (mq.ResourceInstance(MISSING, shop.id), "Resource not found"),
    ]
    before = snapshot(g)
    for bad, message in cases:
        with pytest.raises(ValueError) as e:
            g.add_instance(bad)
        assert str(e.value) == "Add instance error: " + message
        assert snapshot(g) == before


def test_duplicates_are_refused(mq):
    g = mq.Graph()
    e, r, ro = mq.Entity("E"), mq.Resource("R", "kg"), mq.Role("Ro")
    rel = mq.Relation("rel", MISSING, "p", MISSING)  # roles are not looked up
    for add, obj in ((g.add_entity, e), (g.add_resource, r), (g.add_role, ro), (g.add_relation, rel)):
        add(obj)
    cases = [
        (g.add_entity, e, "Add entity error: Entity with ID {} already exists"),
        (g.add_entity, mq.Entity("E", "default"), "Add entity error: Entity with ID {} already exists"),
        (g.add_resource, mq.Resource("R", "USD"), "Add resource error: Resource with ID {} already exists"),
        (g.add_role, ro, "Add role error: Role with ID {} already exists"),
        (g.add_relation, mq.Relation("rel", MISSING, "q", MISSING), "Add relation error: Relation with ID {} already exists"),
    ]
    for add, obj, message in cases:
        with pytest.raises(ValueError) as err:
            add(obj)
        assert str(err.value) == message.format(obj.id)
    g.add_entity(mq.Entity("E", "other"))
    assert g.entity_count() == 2


@pytest.mark.parametrize("method, arg, target", [
    ("add_entity", lambda mq: mq.Role("x"), "Entity"),
    ("add_resource", lambda mq: mq.Entity("x"), "Resource"),
    ("add_flow", lambda mq: "flow", "Flow"),
    ("add_instance", lambda mq: mq.Instance("a", "T"), "ResourceInstance"),
    ("add_role", lambda mq: None, "Role"),
    ("add_relation", lambda mq: mq.Role("x"), "Relation"),
])
def test_add_takes_only_its_own_class(mq, method, arg, target):
    g = mq.Graph()
    value = arg(mq)
    with pytest.raises(TypeError) as e:
        getattr(g, method)(value)
    param = method[len("add_"):]
    if value is None:
        assert str(e.value) == f"'None' is not an instance of '{target}'"
    else:
        assert str(e.value) == f"'{type(value).__name__}' object is not an instance of '{target}'"
    assert e.value.__notes__ == [f"while processing '{param}'"]
    g.add_entity(mq.Entity("after"))  # the graph's borrow was released


# ------------------------------------------------------ queries by name/id

def test_flows_from_and_to_keep_insertion_order(mq, supply):
    g, factory, shop, steel, flow = supply
    extra = [mq.Flow(steel.id, factory.id, shop.id, q) for q in (1, 2, 3)]
    for f in extra:
        g.add_flow(f)
    assert [f.id for f in g.flows_from(factory.id)] == [flow.id] + [f.id for f in extra]
    assert [f.id for f in g.flows_to(shop.id.upper())] == [flow.id] + [f.id for f in extra]
    assert g.flows_from(shop.id) == [] and g.flows_to(MISSING) == []


def test_find_by_name(mq):
    g = mq.Graph()
    first, second = mq.Entity("Depot", "north"), mq.Entity("Depot", "south")
    g.add_entity(first)
    g.add_entity(second)
    g.add_role(mq.Role("Carrier", "x"))
    g.add_resource(mq.Resource("Fuel", "L"))
    assert g.find_entity_by_name("Depot") == first.id
    assert g.find_entity_by_name("depot") is None
    assert g.find_role_by_name("Carrier") == mq.Role("Carrier", "x").id
    assert g.find_resource_by_name("Fuel") == mq.Resource("Fuel", "L").id
    assert g.find_resource_by_name("Carrier") is None


def test_entity_contract_of_entities_added_from_python_is_none(mq, supply):
    g, factory, *_ = supply
    assert g.entity_contract_json(factory.id) is None
    assert g.entity_contract_json(MISSING) is None


# ---------------------------------------------------------- associations

def test_add_association(mq, supply):
    g, factory, shop, *_ = supply
    g.add_association(factory.id, shop.id.upper(), "supplies")
    g.add_association(factory.id, shop.id, "supplies")
    assert g.get_entity(factory.id).get_attribute("associations") == [
        {"target": shop.id, "type": "supplies"}, {"target": shop.id, "type": "supplies"}]
    with pytest.raises(KeyError):
        g.get_entity(shop.id).get_attribute("associations")


def test_add_association_replaces_a_value_that_is_no_array(mq):
    g = mq.Graph()
    owner, owned = mq.Entity("Owner"), mq.Entity("Owned")
    owner.set_attribute("associations", "legacy text")
    g.add_entity(owner)
    g.add_entity(owned)
    g.add_association(owner.id, owned.id, "has")
    assert g.get_entity(owner.id).get_attribute("associations") == [{"target": owned.id, "type": "has"}]


@pytest.mark.parametrize("args, message", [
    (lambda o, d: ("zz", "zz", "x"), "Invalid UUID: " + CHAR.format("z", 1)),
    (lambda o, d: (o, "abc", "x"), "Invalid UUID: invalid length: expected length 32 for simple format, found 3"),
    (lambda o, d: (MISSING, MISSING, "x"), "Add association error: Source entity not found"),
    (lambda o, d: (o, MISSING, "x"), "Add association error: Destination entity not found"),
])
def test_add_association_failures(mq, supply, args, message):
    g, factory, shop, *_ = supply
    with pytest.raises(ValueError) as e:
        g.add_association(*args(factory.id, shop.id))
    assert str(e.value) == message
    with pytest.raises(KeyError):
        g.get_entity(factory.id).get_attribute("associations")


# ---------------------------------------------------------------- borrows

def test_adding_an_element_while_it_is_being_changed_fails_and_releases_the_graph(mq):
    g = mq.Graph()
    e = mq.Entity("E")
    hook = Hook(lambda: g.add_entity(e))
    e.set_attribute("k", hook)
    assert hook.seen == ["Already mutably borrowed"]
    assert g.entity_count() == 0
    g.add_entity(e)  # neither the graph nor the entity stays held
    assert g.get_entity(e.id).get_attribute("k") == [0]


def test_calls_back_into_the_graph_while_an_argument_is_converted(mq):
    g = mq.Graph()
    if not hasattr(g, "set_evaluation_mode"):
        pytest.skip("evaluation mode not available")
    seen = []

    def call_back(self):
        for action in (g.entity_count, lambda: g.add_role(mq.Role("r"))):
            try:
                action()
            except RuntimeError as e:
                seen.append(str(e))
        return False

    # Taken as numpy's boolean scalar, so its truth is asked with the graph held.
    fake = type("bool_", (), {"__module__": "numpy", "__bool__": call_back})()
    g.set_evaluation_mode(fake)
    assert seen == ["Already mutably borrowed", "Already borrowed"]
    assert g.use_three_valued_logic() is False
    g.add_role(mq.Role("r"))
    assert g.role_count() == 1


# ---------------------------------------------------------------- threads

def test_threads_on_different_graphs(mq):
    workers, size = 8, 300
    barrier = threading.Barrier(workers)
    results, errors = {}, []

    def work(n):
        try:
            barrier.wait()
            g = mq.Graph()
            cash = mq.Resource("Cash", "USD", f"ns{n}")
            g.add_resource(cash)
            entities = [mq.Entity(f"E{i}", f"ns{n}") for i in range(size)]
            for e in entities:
                g.add_entity(e)
            for a, b in zip(entities, entities[1:]):
                g.add_flow(mq.Flow(cash.id, a.id, b.id, 1.5))
            results[n] = (repr(g), g.find_entity_by_name("E7"), len(g.flows_from(entities[0].id)),
                          g.get_resource(cash.id).unit)
        except Exception as e:  # pragma: no cover - reported below
            errors.append(e)

    threads = [threading.Thread(target=work, args=(n,)) for n in range(workers)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    for n in range(workers):
        assert results[n] == (f"Graph(entities={size}, resources=1, flows={size - 1}, instances=0)",
                              str(uuid.uuid5(uuid.NAMESPACE_DNS, f"ns{n}::E7")), 1, "USD")


NAMED_POLICY = json.dumps({
    "id": "0f1e2d3c-4b5a-4968-8776-655443322110", "name": "P", "namespace": "default",
    "version": {"major": 1, "minor": 0, "patch": 0}, "modality": "Obligation", "kind": "Constraint",
    "priority": 0, "tags": [],
    "expression": {"Quantifier": {"quantifier": "ForAll", "variable": "e", "collection": {"Variable": "entities"},
                                  "condition": {"Binary": {"op": "NotEqual", "left": {"MemberAccess": {
                                      "object": "e", "member": "name"}}, "right": {"Literal": ""}}}}}})

LONG_READS = {
    "export_calm": lambda g: g.export_calm(),
    "export_protobuf": lambda g: g.export_protobuf("shop"),
    "export_lean": lambda g: g.export_lean(),
    "evaluate_policy": lambda g: g.evaluate_policy(NAMED_POLICY).is_satisfied,
}


@pytest.mark.parametrize("read", LONG_READS.values(), ids=LONG_READS.keys())
def test_a_long_read_never_makes_another_threads_change_fail(mq, read):
    # The reading call keeps the thread attached, so the main thread's
    # additions run between the reads instead of meeting the held graph.
    g = mq.Graph()
    for i in range(20000):
        g.add_entity(mq.Entity(f"E{i}"))
    errors, running, changed = [], threading.Event(), threading.Event()

    def work():
        running.set()
        try:
            # Five reads, and on until the other thread has made a change:
            # a read that is over quickly must still meet one.
            reads = 0
            while reads < 5 or (not changed.is_set() and reads < 10_000):
                read(g)
                reads += 1
        except Exception as e:  # pragma: no cover - reported below
            errors.append(e)

    worker = threading.Thread(target=work)
    worker.start()
    running.wait()
    added = 0
    while worker.is_alive():
        g.add_entity(mq.Entity(f"Late{added}"))
        added += 1
        changed.set()
    worker.join()
    assert errors == []
    assert added >= 1 and g.entity_count() == 20000 + added
