"""CALM documents through Graph.export_calm and Graph.import_calm: the exact
text, round trips and every import failure with its message."""
import datetime
import hashlib
import json
import pathlib
import re
import uuid

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

EPOCH_TEXT = "2023-11-14T22:13:20+00:00"

MODEL = r'''
entity "Warehouse" in logistics
entity "Factory"
entity "Shop"
resource "Steel" kg
flow "Steel" from "Factory" to "Warehouse" quantity 12.50
flow "Steel" from "Warehouse" to "Shop" quantity 3
pattern "Sku" matches "^[A-Z]{3}-\\d+$"
policy MinStock per Constraint Obligation priority 5 as: count(flows) >= 0 and sum(flows.quantity) > 1.5
policy Allowed per Derivation Permission priority -7 as: not (f.quantity < 0) or x.name = "it's \"quoted\""
policy Banned per Obligation Prohibition priority 0 as: count(flows) = 0
'''


@pytest.fixture(autouse=True)
def fixed_epoch(monkeypatch):
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "1700000000")


def model_graph(mq):
    g = mq.Graph.parse(MODEL)
    depot = mq.Entity("Depot", "logistics")
    depot.set_attribute("capacity", 5000)
    depot.set_attribute("tags", ["cold", "dry"])
    depot.set_attribute("limits", {"max": 1.5, "open": True, "note": None})
    g.add_entity(depot)
    g.add_resource(mq.Resource("Gizmo", "gizmos", "parts"))
    factory = g.find_entity_by_name("Factory")
    warehouse = g.find_entity_by_name("Warehouse")
    g.add_association(factory, warehouse, "association")
    g.add_association(factory, depot.id, "depends")
    g.add_association(depot.id, warehouse, "association")
    return g


def test_empty_graph_exports_the_ten_line_document(mq):
    text = mq.Graph().export_calm()
    assert text == "\n".join([
        "{",
        '  "metadata": {',
        '    "qel:exported": true,',
        f'    "qel:timestamp": "{EPOCH_TEXT}",',
        '    "qel:version": "0.17.0"',
        "  },",
        '  "nodes": [],',
        '  "relationships": [],',
        '  "version": "2.0"',
        "}",
    ])


@pytest.mark.parametrize("epoch,shown", [
    ("253402300799", "9999-12-31T23:59:59+00:00"),
    ("-62167219200", "0000-01-01T00:00:00+00:00"),
    ("253402300800", None),  # year 10000: not RFC 3339, so the current time
    ("-62167219201", None),
])
def test_timestamp_only_from_an_epoch_rfc_3339_can_write(mq, monkeypatch, epoch, shown):
    monkeypatch.setenv("SOURCE_DATE_EPOCH", epoch)
    stamp = json.loads(mq.Graph().export_calm())["metadata"]["qel:timestamp"]
    if shown is not None:
        assert stamp == shown
    else:
        assert abs(datetime.datetime.fromisoformat(stamp).year - datetime.datetime.now(datetime.timezone.utc).year) <= 1
        assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00", stamp)


def test_key_orders_and_flow_identifiers(mq):
    g = model_graph(mq)
    text = g.export_calm()
    doc = json.loads(text)
    assert list(doc) == ["metadata", "nodes", "relationships", "version"]
    for node in doc["nodes"]:
        assert list(node) == ["metadata", "name", "namespace", "node-type", "unique-id"]
        assert list(node["metadata"]) == sorted(node["metadata"])
    for rel in doc["relationships"]:
        assert list(rel) == ["parties", "relationship-type", "unique-id"]
    flows = [r for r in doc["relationships"] if isinstance(r["relationship-type"], dict)]
    assert len(flows) == 2
    for rel in flows:
        details = rel["relationship-type"]["flow"]
        parties = rel["parties"]
        digest = hashlib.sha256(
            "\0".join([details["resource"], parties["source"], parties["destination"]]).encode()).hexdigest()
        assert rel["unique-id"] == "flow-" + digest
    assert flows[0]["relationship-type"]["flow"]["quantity"] == "12.50"
    kinds = [n["metadata"]["qel:primitive"] for n in doc["nodes"]]
    assert kinds == ["Entity"] * 4 + ["Resource"] * 2 + ["Pattern"] + ["Policy"] * 3
    policy = next(n for n in doc["nodes"] if n["name"] == "Allowed")
    assert policy["node-type"] == "constraint"
    assert {k: policy["metadata"][k] for k in ["qel:priority", "qel:modality", "qel:kind", "qel:expression_type"]} == {
        "qel:priority": -7, "qel:modality": "Permission", "qel:kind": "Derivation", "qel:expression_type": "QEL"}
    assert text.startswith("{\n  ") and text.endswith("\n}")


def test_round_trip_is_byte_identical(mq):
    first = model_graph(mq).export_calm()
    second_graph = mq.Graph.import_calm(first)
    second = second_graph.export_calm()
    third = mq.Graph.import_calm(second).export_calm()
    assert first == second == third
    assert second_graph.entity_count() == 4 and second_graph.resource_count() == 2
    assert second_graph.flow_count() == 2 and second_graph.pattern_count() == 1
    gizmo = second_graph.get_resource(second_graph.find_resource_by_name("Gizmo"))
    assert gizmo.unit == "gizmos"
    # Associations are neither lost nor doubled.
    factory = second_graph.get_entity(second_graph.find_entity_by_name("Factory"))
    assert [a["type"] for a in factory.get_attribute("associations")] == ["association", "depends"]


def test_round_trip_with_an_instance_matches_after_its_ids(mq):
    g = model_graph(mq)
    g.add_instance(mq.ResourceInstance(g.find_resource_by_name("Steel"), g.find_entity_by_name("Shop"), "default"))
    first = g.export_calm()
    second = mq.Graph.import_calm(first).export_calm()
    third = mq.Graph.import_calm(second).export_calm()
    ids = [re.findall(r"Instance of ([0-9a-f-]{36})", t) for t in (first, second, third)]
    assert all(len(i) == 1 for i in ids)
    assert len({i[0] for i in ids}) == 3  # a new identifier each time
    same = [t.replace(i[0], "ID") for t, i in zip((first, second, third), ids)]
    assert same[0] == same[1] == same[2]


def test_metrics_are_exported_and_dropped_on_import(mq):
    g = mq.Graph.parse('resource "Steel" kg\nmetric "throughput" as: sum(flows.quantity) '
                       '@refresh_interval 90 "seconds" @unit "kg" @threshold 2.50 @severity "critical" @target 100 '
                       '@window 2 "hours"\n')
    doc = json.loads(g.export_calm())
    metric = doc["nodes"][1]
    assert metric["metadata"] == {
        "qel:primitive": "Metric", "qel:expression": "sum(flows.quantity )", "qel:metric_type": "Metric",
        "qel:refresh_interval": 90, "qel:unit": "kg", "qel:threshold": "2.50", "qel:severity": "Critical",
        "qel:target": "100", "qel:window": 7200}
    again = json.loads(mq.Graph.import_calm(json.dumps(doc)).export_calm())
    assert [n["name"] for n in again["nodes"]] == ["Steel"]


def test_quantified_policy_reads_back(mq):
    # The export writes quantifiers without the parentheses of the function
    # form; the language reads that form too, so such a policy survives.
    g = mq.Graph.parse("policy Positive as: forall f in flows: (f.quantity > 1.5)\n")
    text = g.export_calm()
    assert '"qel:expression": "forall f in flows: ((f.quantity > 1.5))"' in text
    assert mq.Graph.import_calm(text).export_calm() == text


def policy_expression_tree(mq, expression):
    declarations = json.loads(mq.Graph.parse_to_ast_json("policy P as: " + expression + "\n"))["declarations"]
    return declarations[0]["node"]["expression"]


@pytest.mark.parametrize("expression,written", [
    ('count(entity_instances of "A") > 0', '(count(entity_instances of "A") > 0.0)'),
    ('count(entity_instances of "A".v) > 0', '(count(entity_instances of "A".v ) > 0.0)'),
    ('count(x in entity_instances of "A": x) > 0', '(count(x in entity_instances of "A": x) > 0.0)'),
    ('forall x in entity_instances of "A": (x.a = 1)', 'forall x in entity_instances of "A": ((x.a = 1.0))'),
    ('exists x in entity_instances of "A": (x.a = 1)', 'exists x in entity_instances of "A": ((x.a = 1.0))'),
    ('sum(x in entity_instances of "A" where x.v > 0: x.v) > 1',
     '(sum(x in entity_instances of "A" WHERE (x.v > 0.0): x.v) > 1.0)'),
    ('group_by(x in entity_instances of "A": x.k) { count(flows) > 0 }',
     'group_by(x in entity_instances of "A": x.k) { (count(flows) > 0.0) }'),
    # A type that needs the language's escapes, and a colon inside it.
    (r'count(x in entity_instances of "say \"hi\" \\ \t: x" where x.v > 0: x) > 0',
     r'(count(x in entity_instances of "say \"hi\" \\ \t: x" WHERE (x.v > 0.0): x) > 0.0)'),
])
def test_typed_collections_read_back(mq, expression, written):
    g = mq.Graph.parse("policy P as: " + expression + "\n")
    text = g.export_calm()
    exported = json.loads(text)["nodes"][0]["metadata"]["qel:expression"]
    assert exported == written
    assert policy_expression_tree(mq, exported) == policy_expression_tree(mq, expression)
    assert mq.Graph.import_calm(text).export_calm() == text


def doc(nodes=(), relationships=()):
    return json.dumps({"metadata": {"qel:exported": True, "qel:version": "0.17.0"},
                       "nodes": list(nodes), "relationships": list(relationships)})


def actor(uid, name="A", **metadata):
    return {"unique-id": uid, "node-type": "actor", "name": name, "metadata": metadata}


def resource(uid, name="R", **metadata):
    return {"unique-id": uid, "node-type": "resource", "name": name, "metadata": metadata}


def policy(expression, **metadata):
    return {"unique-id": "p", "node-type": "constraint", "name": "P",
            "metadata": {"qel:expression": expression, **metadata}}


def rel(kind, parties=None):
    return {"unique-id": "r", "relationship-type": kind, "parties": parties or {"source": "a", "destination": "b"}}


def flow(resource_id="r", quantity="1", **parties):
    return rel({"flow": {"resource": resource_id, "quantity": quantity}}, parties or None)


TWO = [actor("a", "A"), actor("b", "B"), resource("r")]
READ = "Import error: Failed to parse CALM model: "
PARSE = "Import error: Failed to parse policy expression: Grammar error: "

BAD_DOCUMENTS = [
    ("{", "Invalid JSON: EOF while parsing an object at line 1 column 1"),
    ("[1, 2", "Invalid JSON: EOF while parsing a list at line 1 column 5"),
    # Not JSON wins over a reading failure met earlier in the text.
    ('{"metadata": 5, "nodes": [}', "Invalid JSON: expected value at line 1 column 27"),
    ('{"nodes": [], "relationships": []}', READ + "missing field `metadata`"),
    ('{"metadata": {"qel:exported": "yes", "qel:version": "1"}, "nodes": [], "relationships": []}',
     READ + 'invalid type: string "yes", expected a boolean'),
    (doc([{"unique-id": "a", "node-type": "Location", "name": "A"}]),
     READ + "unknown variant `Location`, expected one of `actor`, `location`, `resource`, `instance`, `constraint`"),
    ('{"metadata": {"qel:exported": true, "qel:version": "1"}, "nodes": [{"unique-id": "a", "node-type": "actor", '
     '"name": "A", "name": "B"}], "relationships": []}', READ + "duplicate field `name`"),
    (doc([["a", "actor", "A"]]), READ + "invalid length 3, expected struct CalmNode with 5 elements"),
    # The array form of a document gives every element, the version included.
    ("[]", READ + "invalid length 0, expected struct CalmModel with 4 elements"),
    ('["2.0"]', READ + "invalid length 1, expected struct CalmModel with 4 elements"),
    ('["2.0", [true, "0.17.0"], [], []]', READ + "invalid length 2, expected struct CalmMetadata with 3 elements"),
    (doc([["a", "actor", "A", None, {}, 1]]), READ + "invalid length 6, expected fewer elements in array"),
    (doc([{"unique-id": "a", "node-type": {}, "name": "A"}]), READ + "invalid value: map, expected map with a single key"),
    (doc(TWO, [flow(quantity=5)]), READ + "data did not match any variant of untagged enum RelationshipType"),
    (doc(TWO, [rel("association", {"source": "a"})]), READ + "data did not match any variant of untagged enum Parties"),
    (doc([{"unique-id": "p", "node-type": "constraint", "name": "P", "metadata": {"qel:primitive": "Pattern"}}]),
     "Import error: Missing qel:regex for Pattern node"),
    (doc([{"unique-id": "p", "node-type": "constraint", "name": "P",
           "metadata": {"qel:primitive": "Pattern", "qel:regex": "("}}]),
     "Import error: Invalid pattern regex: Invalid regex for pattern 'P': missing ): ("),
    (doc([{"unique-id": "p", "node-type": "constraint", "name": "P", "metadata": {"qel:primitive": "Policy"}}]),
     "Import error: Missing qel:expression for constraint node"),
    (doc([policy("x > 1 y")]), PARSE + "Trailing input after expression: ' y'"),
    (doc([policy("x > 1 y  ")]), PARSE + "Trailing input after expression: ' y  '"),
    (doc([policy("")]), None),  # the grammar's own report, checked by prefix below
    (doc([{"unique-id": "i", "node-type": "instance", "name": "I", "metadata": {}}]),
     "Import error: Missing qel:entity_id in instance metadata"),
    (doc([{"unique-id": "i", "node-type": "instance", "name": "I", "metadata": {"qel:entity_id": "a"}}]),
     "Import error: Missing qel:resource_id in instance metadata"),
    (doc(TWO + [{"unique-id": "i", "node-type": "instance", "name": "I",
                 "metadata": {"qel:entity_id": "zz", "qel:resource_id": "yy"}}]), "Import error: Unknown entity ID: zz"),
    (doc(TWO + [{"unique-id": "i", "node-type": "instance", "name": "I",
                 "metadata": {"qel:entity_id": "a", "qel:resource_id": "yy"}}]), "Import error: Unknown resource ID: yy"),
    (doc(TWO, [rel("ownership", {"owner": "a", "owned": "b"})]),
     "Import error: Ownership relationships should be modeled as Instances, not Simple relationships"),
    (doc(TWO, [rel("association", {"owner": "a", "owned": "b"})]),
     "Import error: Association relationship must have source/destination parties"),
    (doc(TWO, [rel("association", {"source": "x", "destination": "y"})]), "Import error: Unknown source ID: x"),
    (doc(TWO, [rel("association", {"source": "a", "destination": "y"})]), "Import error: Unknown destination ID: y"),
    (doc(TWO, [rel({"flow": {"resource": "r", "quantity": "1"}}, {"owner": "a", "owned": "b"})]),
     "Import error: Flow relationship must have source/destination parties"),
    (doc(TWO, [flow(source="x", destination="y")]), "Import error: Unknown source ID: x"),
    (doc(TWO, [flow(source="a", destination="y")]), "Import error: Unknown destination ID: y"),
    (doc(TWO, [flow(resource_id="zz", source="a", destination="b")]), "Import error: Unknown resource ID: zz"),
    (doc(TWO, [flow(quantity="ten", source="a", destination="b")]),
     "Import error: Invalid quantity 'ten': Invalid decimal: unknown character"),
    (doc(TWO, [flow(source="r", destination="b")]), "Import error: Source entity not found"),
    (doc([actor("a1", "Same"), actor("a2", "Same")]), None),
]


@pytest.mark.parametrize("text,message", BAD_DOCUMENTS)
def test_bad_documents(mq, text, message):
    with pytest.raises(ValueError) as err:
        mq.Graph.import_calm(text)
    if message is not None:
        assert str(err.value) == message
    else:
        assert str(err.value).startswith("Import error: ")


def test_messages_left_to_other_parts(mq):
    with pytest.raises(ValueError) as err:
        mq.Graph.import_calm(doc([policy("")]))
    assert str(err.value).startswith(PARSE + "Parse error: ")
    with pytest.raises(ValueError) as err:
        mq.Graph.import_calm(doc([actor("a1", "Same"), actor("a2", "Same")]))
    with pytest.raises(ValueError) as again:
        g = mq.Graph()
        g.add_entity(mq.Entity("Same"))
        g.add_entity(mq.Entity("Same"))
    assert str(err.value) == "Import error: " + str(again.value).removeprefix("Add entity error: ")


def test_what_the_import_reads(mq):
    nodes = [
        {"unique-id": "i", "node-type": "instance", "name": "I",
         "metadata": {"qel:entity_id": "a", "qel:resource_id": "r", "qel:attributes": {"lot": 7}}},
        actor("a", "A", **{"qel:attributes": {"z": 1, "a": [1, 2]}}),
        {"unique-id": "b", "node-type": {"location": None}, "name": "B", "namespace": "far"},
        resource("r", "Plain"),
        resource("k", "Steel", **{"qel:unit": "kg"}),
        resource("g", "Gizmo", **{"qel:unit": "gizmos"}),
        policy("count(flows) > 1   ", **{"qel:priority": 4294967297, "qel:modality": "permission",
                                         "qel:kind": "Derivation"}),
        {"unique-id": "p2", "node-type": "constraint", "name": "P2",
         "metadata": {"qel:primitive": "Policy", "qel:expression": "x = 1", "qel:priority": 2.5,
                      "qel:modality": "Prohibition"}},
        {"unique-id": "m", "node-type": "constraint", "name": "M",
         "metadata": {"qel:primitive": "Metric", "qel:expression": "not even parsed ("}},
        {"unique-id": "e", "node-type": "constraint", "name": "E", "metadata": {"qel:primitive": "Entity"}},
    ]
    rels = [flow(resource_id="k", quantity="12.50", source="a", destination="late"),
            rel("depends", {"source": "nobody", "destination": "nothing"}),
            rel("association", {"source": "a", "destination": "late"})]
    g = mq.Graph.import_calm(doc(nodes + [actor("late", "Late")], rels))
    assert g.entity_count() == 3 and g.resource_count() == 3 and g.instance_count() == 1 and g.flow_count() == 1
    a = g.get_entity(g.find_entity_by_name("A"))
    assert a.get_attribute("a") == [1, 2] and a.get_attribute("z") == 1
    assert a.get_attribute("associations") == [{"target": g.find_entity_by_name("Late"), "type": "association"}]
    assert g.get_entity(g.find_entity_by_name("B")).namespace == "far"
    units = {r.name: r.unit for r in g.all_resources()}
    assert units == {"Plain": "units", "Steel": "kg", "Gizmo": "gizmos"}
    exported = json.loads(g.export_calm())
    assert exported["relationships"][0]["relationship-type"]["flow"]["quantity"] == "12.50"
    policies = {n["name"]: n["metadata"] for n in exported["nodes"] if n["metadata"]["qel:primitive"] == "Policy"}
    assert (policies["P"]["qel:priority"], policies["P"]["qel:modality"], policies["P"]["qel:kind"]) == (
        1, "Obligation", "Derivation")
    assert (policies["P2"]["qel:priority"], policies["P2"]["qel:modality"]) == (0, "Prohibition")
    # Records in their array form; a node may leave off its metadata.
    g = mq.Graph.import_calm('["1.0", [true, "0.17.0", null], [["a", "actor", "A", null]], []]')
    assert [e.name for e in g.all_entities()] == ["A"]


def test_control_characters_in_string_literals_do_not_read_back(mq):
    # The JSON escapes the export writes for control characters (\b, \u0001)
    # are not escapes of the language's strings, so such a policy exports but
    # does not import.
    g = mq.Graph()
    g.add_policy(json.dumps({
        "id": "0f1e2d3c-4b5a-4968-8776-655443322110", "name": "P", "namespace": "default",
        "version": {"major": 1, "minor": 0, "patch": 0}, "modality": "Obligation", "kind": "Constraint",
        "priority": 0, "tags": [],
        "expression": {"Binary": {"op": "Equal", "left": {"Variable": "x"}, "right": {"Literal": "a\u0001b\bc"}}}}))
    text = g.export_calm()
    assert json.loads(text)["nodes"][0]["metadata"]["qel:expression"] == '(x = "a\\u0001b\\bc")'
    with pytest.raises(ValueError) as err:
        mq.Graph.import_calm(text)
    assert str(err.value).startswith(PARSE + "Parse error: ")


def test_associations_listed_and_related_are_kept_once(mq):
    b_id = mq.Entity("B").id
    listed = [{"target": b_id, "type": "association"}, {"target": b_id, "type": "depends"}]
    cases = [
        ([], [rel("association"), rel("association")], 2),  # nothing listed: each relationship appends
        (listed, [rel("association")], 2),  # the listed one is this relationship's
        (listed, [rel("association"), rel("association")], 3),  # one matched, one appended
        (listed, [], 2),
    ]
    for attrs, rels, count in cases:
        nodes = [actor("a", "A", **({"qel:attributes": {"associations": attrs}} if attrs else {}))] + TWO[1:]
        g = mq.Graph.import_calm(doc(nodes, rels))
        got = g.get_entity(g.find_entity_by_name("A")).get_attribute("associations")
        assert len(got) == count
        assert got[:len(attrs)] == attrs


def test_arguments(mq):
    with pytest.raises(TypeError, match="calm_json"):
        mq.Graph.import_calm(5)
    assert mq.Graph.import_calm(calm_json=doc()).entity_count() == 0
    assert mq.Graph.import_calm.__text_signature__ == "(calm_json)"
    assert mq.Graph.export_calm.__text_signature__ == "($self)"


# ---------------------------------------------------------------- round trips

AWKWARD = st.text(alphabet=st.sampled_from('ab "\\\n\t'), max_size=6)


def policy_json(expression, name="P"):
    return json.dumps({
        "id": str(uuid.uuid5(uuid.NAMESPACE_DNS, "default::" + name)), "name": name, "namespace": "default",
        "version": {"major": 1, "minor": 0, "patch": 0}, "modality": "Obligation", "kind": "Constraint",
        "priority": 0, "tags": [], "expression": expression})


def quoting_expression(unit, text, target):
    """Every place where the text form quotes a text: a quantity's unit, a
    string literal, a cast's target type and an interval's ends."""
    def eq(left, right):
        return {"Binary": {"op": "Equal", "left": left, "right": right}}

    def both(*terms):
        out = terms[0]
        for t in terms[1:]:
            out = {"Binary": {"op": "And", "left": out, "right": t}}
        return out

    return both(
        eq({"Cast": {"operand": {"Variable": "x"}, "target_type": target}},
           {"QuantityLiteral": {"value": "2.5", "unit": unit}}),
        eq({"Variable": "y"}, {"Literal": text}),
        {"Binary": {"op": "During", "left": {"Variable": "t"},
                    "right": {"IntervalLiteral": {"start": text, "end": unit}}}})


@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(unit=AWKWARD, text=AWKWARD, target=AWKWARD)
def test_quoted_texts_in_expressions_read_back(mq, unit, text, target):
    g = mq.Graph()
    g.add_policy(policy_json(quoting_expression(unit, text, target)))
    first = g.export_calm()
    expression = json.loads(first)["nodes"][0]["metadata"]["qel:expression"]
    # The language reads the written text back to the texts it came from.
    tree = json.loads(mq.Graph.parse_to_ast_json("policy P as: " + expression))["declarations"][0]["node"]["expression"]
    equal_unit, equal_text = tree["left"]["left"], tree["left"]["right"]
    assert equal_unit["left"]["target_type"] == target and equal_unit["right"]["unit"] == unit
    assert equal_text["right"]["value"] == text
    assert (tree["right"]["right"]["start"], tree["right"]["right"]["end"]) == (text, unit)
    assert mq.Graph.import_calm(first).export_calm() == first


def carried(g):
    """What a CALM document carries of a graph: its elements through their
    own accessors, and the document less the metric nodes the import drops."""
    doc = json.loads(g.export_calm())
    doc["nodes"] = [n for n in doc["nodes"] if n["metadata"]["qel:primitive"] != "Metric"]
    return ([(e.id, e.name, e.namespace) for e in g.all_entities()],
            [(r.id, r.name, r.unit, r.namespace) for r in g.all_resources()],
            [(f.resource_id, f.from_id, f.to_id, f.quantity) for f in g.all_flows()],
            g.pattern_count(), g.instance_count(), doc)


EXAMPLES = sorted((pathlib.Path(__file__).parents[2] / "examples").glob("*.qel"))


@pytest.mark.parametrize("path", EXAMPLES, ids=[p.name for p in EXAMPLES])
def test_examples_come_back_from_their_document(mq, path):
    g = mq.Graph.parse(path.read_text())
    assert g.entity_count() and g.flow_count()
    assert carried(mq.Graph.import_calm(g.export_calm())) == carried(g)


AWKWARD_NAME = st.text(st.sampled_from('aZé "\\\n\t:.-{}<>&\'#\u2028\U0001F600'), min_size=1, max_size=8)


@settings(max_examples=60, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(names=st.lists(AWKWARD_NAME, min_size=2, max_size=4, unique=True), text=AWKWARD)
def test_a_model_of_awkward_names_comes_back_from_its_document(mq, names, text):
    g = mq.Graph()
    entities = []
    for i, name in enumerate(names):
        e = mq.Entity(name, None if i % 2 else name)
        e.set_attribute(name, {name: [text, 1.5, None]})
        g.add_entity(e)
        entities.append(e.id)
        g.add_resource(mq.Resource(name, "kg" if i % 2 else name, name))
    for (a, b), name in zip(zip(entities, entities[1:]), names):
        g.add_flow(mq.Flow(g.find_resource_by_name(name), a, b, 2.5))
        g.add_association(a, b, name)
    for name in names:
        g.add_policy(policy_json(quoting_expression(name, text, name), name))
    assert carried(mq.Graph.import_calm(g.export_calm())) == carried(g)
