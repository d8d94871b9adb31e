"""The rules and names the CALM, RDF and ArchiMate exports look up, on drawn
models with long and spaced names, mappings and projections whose rules
repeat a key in other cases of the kind word. Each drawn model is exported
as drawn and with its rule lists cut to the rule the first-match walk picks
for each element (under the kind word as the export asks for it), where no
choice between rules is left: the two outputs agree byte for byte. The
ArchiMate associations are held to every name tried against every policy.
Outputs are read back by json, rdflib and lxml."""
import json
import random
import re

import pytest
import rdflib
from lxml import etree

CREATED = "2024-01-01T00:00:00+00:00"
XSI = "http://www.w3.org/2001/XMLSchema-instance"
NAMES = ["Order", "Order Line", "Line", "Purchase Order", "Big Purchase Order Line", "Long Order Line Note", "a b",
         "b a b", "x a b y", "x_1", "Ship",
         "q" * 300 + " " + "r" * 300, "q" * 300 + " " + "r" * 299, "Café au lait", "A", "a"]
KINDS = ["Entity", "entity", "ENTITY", "Flow", "flow", "Resource"]
# The words a policy's text holds besides what it says (forall f in flows:
# (f.tag = "...")); no name above is one of them.
FRAME_WORDS = {"forall", "f", "in", "flows", "tag"}


def q(text):
    return json.dumps(text, ensure_ascii=False)


def piece(rng):
    """A name, or a name cut short, most often where a word of it ends, so
    that a text stops partway along one name just where another ends."""
    name = rng.choice(NAMES)
    ends = [i for i, c in enumerate(name) if c == " "] + [len(name), rng.randint(1, len(name))]
    return name[:rng.choice(ends)]


def draw(seed):
    rng = random.Random(seed)
    model = {
        "entities": [(name, rng.choice(["ns", "other"])) for name in rng.sample(NAMES, rng.randint(3, 10))],
        "resources": rng.sample(NAMES, rng.randint(0, 3)),
        "said": ["-".join(piece(rng) for _ in range(rng.randint(2, 6))) for _ in range(rng.randint(1, 4))],
        "rules": [(rng.choice(KINDS), rng.choice(NAMES), i) for i in range(rng.randint(0, 10))],
        "overrides": [(rng.choice(KINDS), rng.choice(NAMES), i) for i in range(rng.randint(0, 8))],
        "target": rng.choice(["kg", "calm"]),
    }
    entity_names = [name for name, _ in model["entities"]]
    model["flows"] = [(rng.choice(model["resources"]), rng.choice(entity_names), rng.choice(entity_names))
                      for _ in range(rng.randint(0, 4))] if model["resources"] else []
    return model


def source(model, rules, overrides, flows=True):
    text = "".join(f"Entity {q(name)} in {ns}\n" for name, ns in model["entities"])
    text += "".join(f"Resource {q(name)} units in ns\n" for name in model["resources"])
    if flows:
        text += "".join(f"Flow {q(r)} from {q(a)} to {q(b)} quantity {i + 1}\n"
                        for i, (r, a, b) in enumerate(model["flows"]))
    text += "".join(f"Policy p{i} per Constraint Obligation priority 1 as: forall f in flows: (f.tag = {q(said)})\n"
                    for i, said in enumerate(model["said"]))
    if rules:
        text += 'Mapping "m" for calm {\n' + "".join(
            f'  {kind} {q(name)} -> node {{ node_type: "{["location", "Resource", "site"][i % 3]}", '
            f'relationship_type: "{"flow" if i % 4 == 0 else f"T{i}"}", metadata: {{ "rule": "{i}" }} }}\n'
            for kind, name, i in rules) + "}\n"
    if overrides:
        text += f'Projection "p" for {model["target"]} {{\n' + "".join(
            f'  {kind} {q(name)} {{ rdf_class: "{["qel:C" + str(i), "a:b:c", "owl:Thing"][i % 3]}", '
            f'properties: {{ "name" -> "qel:n{i}" }} }}\n' for kind, name, i in overrides) + "}\n"
    return text


def first_applying(rules, kind, name):
    for rule in rules:
        if rule[1] == name and rule[0].lower() == kind.lower():
            return (kind,) + rule[1:]
    return None


def picked(model):
    entity_names = sorted({name for name, _ in model["entities"]})
    rules = [first_applying(model["rules"], "Entity", n) for n in entity_names]
    rules += [first_applying(model["rules"], "Flow", n) for n in model["resources"]]
    overrides = [first_applying(model["overrides"], "Entity", n) for n in entity_names]
    return [r for r in rules if r], [o for o in overrides if o]


@pytest.fixture(autouse=True)
def fixed_epoch(monkeypatch):
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "1700000000")


@pytest.mark.parametrize("seed", range(40))
def test_calm_and_rdf_find_the_first_rule_of_each_key(mq, capfd, seed):
    model = draw(seed)
    cut_rules, cut_overrides = picked(model)
    outputs = []
    for rules, overrides in ((model["rules"], model["overrides"]), (cut_rules, cut_overrides)):
        calm = mq.Graph.parse(source(model, rules, overrides)).export_calm()
        # Flow subjects in RDF carry each flow's own random identifier.
        rdf = mq.Graph.parse(source(model, rules, overrides, flows=False)).export_rdf_projection(created_at=CREATED)
        outputs.append((calm, rdf, capfd.readouterr().err))
    assert outputs[0] == outputs[1]
    calm, rdf, _ = outputs[0]
    document = json.loads(calm)
    assert len(document["nodes"]) == len(model["entities"]) + len(model["resources"]) + len(model["said"])
    files = json.loads(rdf)
    labels = {str(o) for o in rdflib.Graph().parse(data=files["model.ttl"], format="turtle").objects()}
    assert {name for name, _ in model["entities"]} <= labels


def test_a_rule_met_first_in_another_case_wins(mq):
    model = {"entities": [("Order Line", "ns")], "resources": [], "said": [], "flows": [], "target": "calm",
             "rules": [("ENTITY", "Order Line", 1), ("Entity", "Order Line", 0)],
             "overrides": [("entity", "Order Line", 2), ("Entity", "Order Line", 0)]}
    node = json.loads(mq.Graph.parse(source(model, model["rules"], model["overrides"])).export_calm())["nodes"][0]
    assert node["node-type"] == "resource"  # rule 1
    assert node["metadata"]["rule"] == "1" and node["metadata"]["rdf_class"] == "owl:Thing"  # override 2


def words(text):
    return set(re.findall(r"[A-Za-z0-9_]+", text))


@pytest.mark.parametrize("seed", range(40))
def test_archimate_associations_are_every_name_the_policies_name(mq, seed):
    model = draw(seed)
    xml = json.loads(mq.Graph.parse(source(model, [], [])).export_archimate(created_at=CREATED))["model.xml"]
    root = etree.fromstring(xml.encode())
    ns = {"a": root.nsmap[None]}
    kinds, names = {}, {}
    for element in root.iterfind("a:elements/a:element", ns):
        kinds[element.get("identifier")] = element.get(f"{{{XSI}}}type")
        names[element.get("identifier")] = element.findtext("a:name", namespaces=ns)
    found = {(names[r.get("source")], names[r.get("target")])
             for r in root.iterfind("a:relationships/a:relationship", ns) if kinds[r.get("source")] == "Requirement"}
    element_names = {name for name, _ in model["entities"]} | set(model["resources"])
    expected = set()
    for i, said in enumerate(model["said"]):
        for name in element_names:
            if name in words(said) | FRAME_WORDS or (" " in name and name in said):
                expected.add((f"p{i}", name))
    assert found == expected
