"""Graph.export_rdf_projection: three linked-data files, read back by rdflib."""
import json

import pytest
import rdflib
import xxhash
from rdflib.namespace import OWL, RDF, RDFS

CREATED = "2024-01-01T00:00:00+00:00"
DEFAULT_QEL = "https://marrowquill.dev/ns/qel#"

SOURCE = r'''
@namespace "acme"
entity "Warehouse"
entity "Shop" {
  key code: string
  count: int
  label: string
}
resource "Steel" kg
flow "Steel" from "Warehouse" to "Shop" quantity 10.50
flow "Steel" from "Shop" to "Warehouse" quantity 2
pattern "Sku" matches "^[A-Z]+\\d$"
role "Buyer"
role "Supplier"
role "Order Line"
relation "Supplies" subject: "Supplier" predicate: "supplies" object: "Buyer"
instance shop1 of "Shop" { code: "s-1", count: 12, label: "Main \"shop\"" }
policy Limit per Constraint Obligation priority 5 @rationale "keep stock" @tags ["b", "a", "b"] as: forall f in flows: (f.quantity >= 0)
'''

ODD_NAMES = ["Order Line", "O'Brien", "Acme Inc.", 'Say "hi"', "Line\nBreak", "50% (EU)"]


@pytest.fixture
def model(mq):
    g = mq.Graph.parse(SOURCE)
    for name in ODD_NAMES:
        g.add_entity(mq.Entity(name, "acme"))
    return g


def export(g, **kw):
    kw.setdefault("created_at", CREATED)
    return json.loads(g.export_rdf_projection(**kw))


def turtle(text):
    return rdflib.Graph().parse(data=text, format="turtle")


def instances_graph(model_ttl, qel=DEFAULT_QEL):
    """The prefix lines and the "# Instances" section alone, qel bound to `qel`."""
    head = "".join(l + "\n" for l in model_ttl.splitlines() if l.startswith("@prefix"))
    head = head.replace(f"@prefix qel: <{DEFAULT_QEL}> .", f"@prefix qel: <{qel}> .")
    body = model_ttl.split("# Instances\n", 1)[1].split("\n# SHACL Shapes\n", 1)[0]
    return turtle(head + body)


def test_members_parse_and_agree(model):
    files = export(model)
    assert list(files) == ["model.jsonld", "model.ttl", "ontology.owl.ttl"]
    model_graph = turtle(files["model.ttl"])
    owl_graph = turtle(files["ontology.owl.ttl"])
    ld_graph = rdflib.Graph().parse(data=files["model.jsonld"], format="json-ld")
    triples = instances_graph(files["model.ttl"])
    assert set(ld_graph) == set(triples)
    assert set(ld_graph) <= set(model_graph)
    assert files["model.jsonld"].endswith("}\n")

    qel = rdflib.Namespace(DEFAULT_QEL)
    labels = {str(o) for o in model_graph.objects(None, RDFS.label)}
    assert set(ODD_NAMES) <= labels
    # The role named like an entity shares its subject.
    assert {qel.Entity, qel.Role} <= set(model_graph.objects(qel["Order%20Line"], RDF.type))
    assert (qel.Limit, None, None) not in model_graph
    policy = qel["policy_Limit"]
    assert sorted(str(t) for t in model_graph.objects(policy, qel.tag)) == ["a", "b"]
    count = model_graph.value(qel["instance_shop1"], qel["count"])
    assert count.datatype == rdflib.XSD.integer and str(count) == "12"
    label = model_graph.value(qel["instance_shop1"], qel["label"])
    assert str(label) == 'Main "shop"'
    flows = set(model_graph.subjects(RDF.type, qel.Flow))
    assert len(flows) == 2 and all(str(f).startswith(DEFAULT_QEL + "flow_") for f in flows)

    owl_labels = {str(o) for o in owl_graph.objects(None, RDFS.label)}
    assert set(ODD_NAMES) <= owl_labels
    individuals = set(owl_graph.subjects(RDF.type, OWL.NamedIndividual))
    # Entities, roles other than "Order Line", the resource, the instance and the policy.
    assert len(individuals) == 2 + len(ODD_NAMES) + 2 + 1 + 1 + 1


PREFIXES = {"qel": DEFAULT_QEL, "owl": str(OWL), "rdf": str(RDF), "rdfs": str(RDFS), "xsd": str(rdflib.XSD)}


@pytest.mark.parametrize("term, applied", [
    ("qel:Organization", True), ("owl:Thing", True), ("rdfs:comment", True), ("xsd:string", True),
    ("qel:Caf\u00e9", True), ("qel:a%20b", True), ("qel:9lives", True),
    # Prefixes the files do not declare, bare words and local names Turtle refuses.
    ("schema:Organization", False), ("foaf:name", False), ("sh:NodeShape", False), ("Organization", False),
    ("", False), ("qel:a.", False), ("qel:-a", False), ("qel:50%", False), ("qel:a b", False), ("a:b:c", False),
])
def test_override_terms_parse_and_agree(mq, capfd, term, applied):
    g = mq.Graph.parse(f'''
entity "Acme"
entity "Bolt"
Projection "p" for kg {{
  Entity "Acme" {{ rdf_class: "{term}" }}
  Entity "Bolt" {{ properties: {{ "name" -> "{term}" }} }}
}}
''')
    files = export(g)
    warnings = capfd.readouterr().err
    model_graph = turtle(files["model.ttl"])
    ld_graph = rdflib.Graph().parse(data=files["model.jsonld"], format="json-ld")
    assert set(ld_graph) == set(instances_graph(files["model.ttl"]))
    qel = rdflib.Namespace(DEFAULT_QEL)
    if applied:
        prefix, local = term.split(":")
        iri = rdflib.URIRef(PREFIXES[prefix] + local)
        assert set(model_graph.objects(qel.Acme, RDF.type)) == {iri}
        assert set(model_graph.predicate_objects(qel.Bolt)) >= {(iri, rdflib.Literal("Bolt"))}
        assert warnings == ""
    else:
        assert set(model_graph.objects(qel.Acme, RDF.type)) == {qel.Entity}
        assert model_graph.value(qel.Bolt, RDFS.label) == rdflib.Literal("Bolt")
        assert warnings == (f"Warning: Invalid RDF term for rdf_class, skipping: {term}\n"
                            f"Warning: Invalid RDF term for property 'name', skipping: {term}\n")


@pytest.mark.parametrize("key", ["name", "namespace"])
def test_property_override_to_rdf_type_is_refused(mq, capfd, key):
    g = mq.Graph.parse(f'''
entity "Farm"
Projection "p" for kg {{
  Entity "Farm" {{ properties: {{ "{key}" -> "rdf:type" }} }}
}}
''')
    files = export(g)
    assert capfd.readouterr().err == f"Warning: Invalid RDF term for property '{key}', skipping: rdf:type\n"
    model_graph = turtle(files["model.ttl"])
    ld_graph = rdflib.Graph().parse(data=files["model.jsonld"], format="json-ld")
    assert set(ld_graph) == set(instances_graph(files["model.ttl"]))
    qel = rdflib.Namespace(DEFAULT_QEL)
    for graph in (model_graph, ld_graph):
        assert set(graph.objects(qel.Farm, RDF.type)) == {qel.Entity}
        assert graph.value(qel.Farm, RDFS.label) == rdflib.Literal("Farm")
        assert graph.value(qel.Farm, qel.namespace) == rdflib.Literal("default")
        assert all(isinstance(o, rdflib.URIRef) and '"' not in o for o in graph.objects(None, RDF.type))


def test_version_is_xxh64_of_model_ttl(model):
    files = export(model)
    owl_graph = turtle(files["ontology.owl.ttl"])
    version = owl_graph.value(rdflib.URIRef(DEFAULT_QEL.rstrip("#")), OWL.versionInfo)
    assert str(version) == xxhash.xxh64(files["model.ttl"].encode(), seed=42).hexdigest()


def test_base_iri_moves_owl_and_jsonld_but_not_model_ttl(model):
    files = export(model, base_iri="http://example.org/m/#")
    owl_text = files["ontology.owl.ttl"]
    assert "<http://example.org/m> a owl:Ontology ;\n" in owl_text
    assert "@prefix qel: <http://example.org/m/#> .\n" in owl_text
    assert files["model.ttl"].startswith(f"@prefix qel: <{DEFAULT_QEL}> .\n")
    assert json.loads(files["model.jsonld"])["@context"]["qel"] == "http://example.org/m/#"
    turtle(owl_text)


INJECTED_SAME_AS = "http://example.org/m> . <http://example.org/m> owl:sameAs <http://evil.example/x> . @prefix z: <http://example.org/z#"


@pytest.mark.parametrize("base_iri", [
    INJECTED_SAME_AS, "http://example.org/m#> .", "http://example.org/a b#", 'http://example.org/"#', "example.org/m#",
    "//example.org/m#", ":m", "1a:m", "http://x\ty", "http://x\u2028y", "http://x\x00", "http://x{y}", "http://x|y",
    "http://x\\y", "http://x^y", "http://x`y", "http://x<y",
])
def test_base_iri_that_is_no_absolute_iri_is_refused(model, base_iri):
    with pytest.raises(ValueError, match="^base_iri must be an absolute IRI"):
        export(model, base_iri=base_iri)


@pytest.mark.parametrize("base_iri, ontology", [
    ("http://example.org/m/#", "http://example.org/m"),
    ("urn:example:m#", "urn:example:m"),
    ("tag:café.example,2026:m/", "tag:café.example,2026:m"),
    ("", "http://base.example/"),
])
def test_accepted_base_iri_gives_only_the_intended_statements(model, base_iri, ontology):
    files = export(model, base_iri=base_iri)
    owl_graph = rdflib.Graph().parse(data=files["ontology.owl.ttl"], format="turtle", publicID="http://base.example/")
    assert (None, OWL.sameAs, None) not in owl_graph
    assert set(owl_graph.subjects(RDF.type, OWL.Ontology)) == {rdflib.URIRef(ontology)}
    qel = base_iri or "http://base.example/"
    assert all(str(s) == ontology or str(s).startswith(qel) for s in owl_graph.subjects())
    rdflib.Graph().parse(data=files["model.jsonld"], format="json-ld")
    turtle(files["model.ttl"])


@pytest.mark.parametrize("base_iri", [
    # Not ending in a character that makes a plain JSON-LD term a prefix.
    "http://example.org/ns", "urn:example:qel", "http:x", "tag:café.example,2026:m", "http://example.org/a.b",
    # Ending in one.
    "http://example.org/ns#", "http://example.org/ns/", "urn:x:", "http://example.org/ns?", "http://example.org/a@",
    # Schemes that are no term of the JSON-LD context.
    "OWL:x/", "owls:x#", "sh:x/", "QEL:x",
])
def test_every_file_names_the_same_iris_for_a_base(model, base_iri):
    assert_every_file_names_the_same_iris(export(model, base_iri=base_iri), base_iri)


def assert_every_file_names_the_same_iris(files, base_iri):
    ld_graph = rdflib.Graph().parse(data=files["model.jsonld"], format="json-ld")
    # model.ttl keeps the default qel namespace; bound to the base, its
    # instances are the JSON-LD's triples.
    assert set(ld_graph) == set(instances_graph(files["model.ttl"], base_iri))
    assert all(str(s).startswith(base_iri) for s in ld_graph.subjects())
    owl_graph = turtle(files["ontology.owl.ttl"])
    qel = rdflib.Namespace(base_iri)
    assert qel.Entity in set(owl_graph.subjects(RDF.type, OWL.Class)) & set(ld_graph.objects(None, RDF.type))
    individuals = set(owl_graph.subjects(RDF.type, OWL.NamedIndividual))
    for name in ("Warehouse", "Shop", "Steel", "Buyer", "instance_shop1", "policy_Limit"):
        assert qel[name] in individuals and (qel[name], None, None) in ld_graph


@pytest.mark.parametrize("base_iri, accepted", [
    # A second "#", a "%" without two hex digits after it, an unclosed IP literal.
    ("http://ex.org/a#b#", False), ("http://ex.org/a%", False), ("http://ex.org/%zz/", False), ("http://[::1/", False),
    ("http://ex.org/a%2", False), ("urn:a#b#", False), ("http://[ex.org]/", False), ("http://[::1]x/", False),
    ("http://[1:2:3:4:5:6:7]/", False), ("http://ex.org/a[1]/", False), ("http://ex.org:port/", False),
    ("http://ex.org/a%20b/", True), ("http://ex.org/%C3%A9/", True), ("http://[::1]/", True),
    ("http://[2001:db8::1]:8080/m#", True), ("http://[v1.x]/", True), ("http://ex.org/m?q=1&r=", True),
    ("http://ex.org/m?", True), ("http://ex.org/m#", True), ("http://ex.org/m#f/", True), ("urn:ex:m:", True),
    ("urn:isbn:0451450523#", True), ("http://u@ex.org:80/m/", True),
])
def test_base_iri_is_refused_or_accepted_as_the_iri_syntax_says(model, base_iri, accepted):
    if not accepted:
        with pytest.raises(ValueError, match="^base_iri must be an absolute IRI"):
            export(model, base_iri=base_iri)
        return
    assert_every_file_names_the_same_iris(export(model, base_iri=base_iri), base_iri)


@pytest.mark.parametrize("base_iri", ["qel:x#", "qel:", "owl:", "owl:Thing/", "rdf:x#", "rdfs:", "xsd:y/"])
def test_base_iri_read_as_a_term_of_the_json_ld_context_is_refused(model, base_iri):
    with pytest.raises(ValueError, match=r"^base_iri must not begin with a prefix that model.jsonld declares \("):
        export(model, base_iri=base_iri)


def test_kinds_absent_from_the_model_are_absent_from_owl(mq):
    g = mq.Graph()
    g.add_entity(mq.Entity("Only"))
    files = export(g)
    owl_text = files["ontology.owl.ttl"]
    assert "qel:Policy a owl:Class" not in owl_text
    for prop in ("expression", "modality", "priority", "from", "quantity"):
        assert f"qel:{prop} a " not in owl_text
    assert "qel:Entity a owl:Class" in owl_text
    assert "qel:Policy a owl:Class" in files["model.ttl"]


def test_banner_keeps_line_breaks_out_of_the_comment(mq):
    g = mq.Graph()
    g.add_entity(mq.Entity("Only"))
    files = export(g, model_ref="x\n<http://evil> a owl:Thing .", created_at="now\r\n@prefix")
    owl_graph = turtle(files["ontology.owl.ttl"])
    assert (rdflib.URIRef("http://evil"), None, None) not in owl_graph
    assert files["ontology.owl.ttl"].startswith("# Generated by Marrowquill (--format rdf) from x <http://evil>")


def test_deterministic_and_defaults(model):
    first = model.export_rdf_projection(created_at=CREATED)
    assert model.export_rdf_projection("<in-memory>", CREATED) == first
    assert model.export_rdf_projection(model_ref="<in-memory>", created_at=CREATED, base_iri=None) == first
    assert "from <in-memory>." in json.loads(first)["ontology.owl.ttl"]
    stamped = json.loads(model.export_rdf_projection())["ontology.owl.ttl"]
    assert "# Created: 20" in stamped and "+00:00. Do not edit by hand." in stamped


@pytest.mark.parametrize("kwargs", [{"created_at": 5}, {"model_ref": None}, {"base_iri": 1}, {"other": "x"}])
def test_argument_types(model, kwargs):
    with pytest.raises(TypeError):
        model.export_rdf_projection(**kwargs)


def test_docstring(mq):
    assert mq.Graph.export_rdf_projection.__text_signature__ == (
        '($self, model_ref="<in-memory>", created_at=None, base_iri=None)')
