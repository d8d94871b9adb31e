"""Graph.parse: QEL source text to a new graph, and its failures."""
import os
import pathlib

import pytest

DATA = pathlib.Path(__file__).parent / "data"


@pytest.fixture(scope="module")
def supply_source():
    return (DATA / "supply_chain.qel").read_text(encoding="utf-8")


def test_supply_chain_model(mq, supply_source):
    g = mq.Graph.parse(supply_source)
    assert isinstance(g, mq.Graph)
    assert repr(g) == "Graph(entities=4, resources=3, flows=3, instances=0)"
    counts = {n: getattr(g, n)() for n in ("entity_count", "resource_count", "flow_count", "instance_count",
                                            "pattern_count", "role_count", "relation_count")}
    assert counts == {"entity_count": 4, "resource_count": 3, "flow_count": 3, "instance_count": 0,
                      "pattern_count": 1, "role_count": 2, "relation_count": 1}

    # Names and namespaces in declaration order; ids are the concept ids of
    # namespace and name, so the Python constructors give the same ones.
    entities = g.all_entities()
    assert [(e.name, e.namespace) for e in entities] == [
        ("Mine", "raw"), ("Smelter", "supply"), ("Warehouse", "supply"), ("Shop", "supply")]
    assert [e.id for e in entities] == [mq.Entity(e.name, e.namespace).id for e in entities]
    resources = g.all_resources()
    assert [(r.name, r.unit, r.namespace) for r in resources] == [
        ("Ore", "kg", "supply"), ("Steel", "kg", "supply"), ("Crates", "pallet", "supply")]
    assert [r.id for r in resources] == [mq.Resource(r.name, r.unit, "supply").id for r in resources]
    roles = g.all_roles()
    assert [(r.name, r.id) for r in roles] == [(n, mq.Role(n, "supply").id) for n in ("Supplier", "Retailer")]
    assert g.find_entity_by_name("Mine") == mq.Entity("Mine", "raw").id
    assert g.find_resource_by_name("Crates") == resources[2].id

    # Flows name their resource and entities by id, in declaration order.
    ent = {e.id: e.name for e in entities}
    res = {r.id: r.name for r in resources}
    assert [(res[f.resource_id], ent[f.from_id], ent[f.to_id], f.quantity, f.namespace) for f in g.all_flows()] == [
        ("Ore", "Mine", "Smelter", 1200.0, "supply"),
        ("Steel", "Smelter", "Warehouse", 800.5, "supply"),
        ("Crates", "Warehouse", "Shop", 12.0, "supply"),
    ]
    steel = g.all_flows()[1]
    assert steel.get_attribute("priority") == "high"
    assert [f.id for f in g.flows_from(entities[1].id)] == [steel.id]
    assert g.get_flow(steel.id).quantity == 800.5

    (relation,) = g.all_relations()
    assert (relation.name, relation.namespace, relation.predicate) == ("SuppliesSteel", "supply", "supplies")
    assert (relation.subject_role_id, relation.object_role_id) == (roles[0].id, roles[1].id)
    assert relation.via_flow_id == resources[1].id
    # Untyped entities carry no contract.
    assert g.entity_contract_json(entities[2].id) is None


def test_each_parse_gives_an_independent_graph(mq, supply_source):
    a, b = mq.Graph.parse(supply_source), mq.Graph.parse(source=supply_source)
    assert a is not b
    a.add_entity(mq.Entity("Extra", "supply"))
    assert (a.entity_count(), b.entity_count()) == (5, 4)


def test_file_without_header_uses_default_namespace(mq):
    # The flow names entities declared after it: every entity is built first.
    g = mq.Graph.parse('flow "Cash" from "A" to "B" quantity 3\nentity "A"\nentity "B"\nresource "Cash" USD\n')
    a, b = g.all_entities()
    assert (a.namespace, a.id) == (None, mq.Entity("A").id)
    (flow,) = g.all_flows()
    assert (flow.from_id, flow.to_id, flow.quantity) == (a.id, b.id, 3.0)
    empty = mq.Graph.parse("")
    assert repr(empty) == "Graph(entities=0, resources=0, flows=0, instances=0)"


FAILURES = [
    ('entity "A"\nflow', "Syntax error at 2:5: expected string_literal"),
    ('@profile "mobile"\nentity "A"',
     "Validation error: Unknown profile: 'mobile'. Available profiles: default, cloud, data"),
    ('entity "A"\nresource "R"\nflow "R" from "A" to "Ghost"', "Undefined entity: Ghost at 0:0"),
    ('entity "A"\nflow "R" from "A" to "A"', "Undefined resource: R at 0:0"),
    ('entity "A"\nentity "A"', "Duplicate declaration: Entity 'A' already declared in namespace 'default' at 0:0"),
    ('resource "R"\nresource "R" kg', "Duplicate declaration: Resource 'R' already declared in namespace 'default' at 0:0"),
    ('entity "A" in x\nentity "A" in y\nresource "R"\nflow "R" from "A" to "A"',
     "Validation error: Ambiguous reference 'A' found in namespaces: x, y"),
    ('role "B"\nrelation "Rel" subject: "A" predicate: "p" object: "B"', "Grammar error: Undefined subject role 'A'"),
    ('role "A"\nrole "B"\nrelation "Rel" subject: "A" predicate: "p" object: "B" via: flow "Nope"',
     "Undefined resource: Nope at 0:0"),
    ('entity "E"\nrole_binding "Nobody" for "E"', "Grammar error: role_binding references undefined role 'Nobody'"),
    ('instance i of "Ghost" { }',
     "Grammar error: Failed to add entity instance 'i': Entity 'Ghost' not found in namespace 'default'"),
    ('entity "E"\ninstance i of "E" { }\ninstance i of "E" { }',
     "Grammar error: Failed to add entity instance 'i': Entity instance 'i' already exists"),
    ('entity "E"\ninstance i of "E" { a: 1 + 2 }', "Unsupported expression 'binary'"),
    ('unit "kg" of "Mass" factor 2 base "kg"',
     "Grammar error: Conflicting unit 'kg' already registered (existing: dimension=Mass, base_factor=1, "
     "base_unit=kg; new: dimension=Mass, base_factor=2, base_unit=kg)"),
    ('pattern "P" matches "("', "Grammar error: Invalid regex for pattern 'P': missing ): ("),
    ('metric "m" as: count(flows) @unit " " @severity "warning"',
     "Grammar error: Failed to add metric 'm': Metric 'm': `unit` must not be empty or whitespace-only."),
    # Syntax-tree builder failures, before any graph building.
    ('cell "c" @Owner "a" @owner "b"', "Grammar error: Duplicate annotation '@owner' on the same declaration"),
    ('flow "R" from "A" to "B" quantity 99999999999999999999999999999999999',
     "Invalid quantity: Invalid decimal: 99999999999999999999999999999999999"),
    # A NUL byte quoted from the source stays in the message, as does what follows it.
    ('entity "a\x00b"', 'Grammar error: Invalid string literal escape sequences: "a\x00b" - control character '
                         '(\\u0000-\\u001F) found while parsing a string at line 1 column 3'),
]


@pytest.mark.parametrize("source,message", FAILURES)
def test_failures_are_value_errors_with_their_text(mq, source, message):
    with pytest.raises(ValueError) as e:
        mq.Graph.parse(source)
    assert str(e.value) == "Parse error: " + message


def test_units_registered_by_a_failed_build_stay_registered(mq):
    # The unit is registered before the flow fails to resolve.
    with pytest.raises(ValueError, match="Undefined entity: Nowhere"):
        mq.Graph.parse('unit "pyparse_box" of "Count" factor 12 base "units"\nresource "R"\n'
                       'flow "R" from "Nowhere" to "Nowhere"')
    mq.Graph.parse('unit "pyparse_box" of "Count" factor 12 base "units"')  # same values: accepted
    with pytest.raises(ValueError) as e:
        mq.Graph.parse('unit "pyparse_box" of "Count" factor 10 base "units"')
    assert str(e.value).startswith("Parse error: Grammar error: Conflicting unit 'pyparse_box' already registered")
    g = mq.Graph.parse('unit "pyparse_box" of "Count" factor 12 base "units"\nresource "Eggs" pyparse_box')
    assert g.all_resources()[0].unit == "pyparse_box"


@pytest.mark.parametrize("method", ["parse", "parse_to_ast_json"])
def test_argument_must_be_text(mq, method):
    fn = getattr(mq.Graph, method)
    assert fn.__text_signature__ == "(source)"
    for bad in (5, b'entity "A"', None):
        with pytest.raises(TypeError) as e:
            fn(bad)
        assert e.value.__notes__ == ["while processing 'source'"]
    with pytest.raises(TypeError):
        fn()
    with pytest.raises(TypeError):
        fn("", "")
    # A static method: reachable from an instance too, with no self taken.
    assert repr(getattr(mq.Graph(), method)("")) != ""


def _in_thread(stack_size, fn):
    import threading
    out = []
    previous = threading.stack_size(stack_size)
    try:
        t = threading.Thread(target=lambda: out.append(fn()))
        t.start()
        t.join()
    finally:
        threading.stack_size(previous)
    return out[0]


def test_deep_nesting_fails_cleanly_on_small_thread_stacks(mq):
    deep = "policy p as: " + "a + b * (" * 255 + "x" + ")" * 255

    def attempt(source):
        try:
            mq.Graph.parse(source)
            return "ok"
        except ValueError as e:
            return str(e)

    # Sanitized builds pad every frame: their stacks are scaled to match.
    scale = 8 if os.environ.get("MARROWQUILL_SANITIZED") else 1
    assert _in_thread(scale * (8 << 20), lambda: attempt(deep)) == "ok"
    for size in (256 << 10, 1 << 20):
        message = _in_thread(scale * size, lambda: attempt(deep))
        assert message.startswith("Parse error: Syntax error at 1:"), message
        assert "nesting too deep: more than " in message
    assert _in_thread(scale * (256 << 10), lambda: attempt("policy p as: " + "(" * 10 + "x" + ")" * 10)) == "ok"


def test_parse_from_many_threads_at_once(mq, supply_source):
    # Every build takes the unit registry's write lock for its own units;
    # concurrent builds of distinct and of shared units all succeed.
    from concurrent.futures import ThreadPoolExecutor

    def build(i):
        g = mq.Graph.parse(supply_source + f'\nunit "pyparse_t{i % 4}" of "Count" factor {i % 4 + 2} base "units"\n'
                           f'resource "R{i}" pyparse_t{i % 4}\n')
        return g.entity_count(), g.all_resources()[-1].unit

    with ThreadPoolExecutor(8) as pool:
        results = list(pool.map(build, range(64)))
    assert results == [(4, f"pyparse_t{i % 4}") for i in range(64)]
