"""Every entry point that reads a model, a document, a configuration or a
request, at n and at 4n of the input shape that stresses it: many
declarations of one kind, many references, many members of one object,
names looked up per record, repeated and crafted values, long names. Where
the order of keys could matter, a row is run with them ascending,
descending and shuffled. Each row prints the time at n and at 4n and its
growth (4n / n; 4 is linear, 16 quadratic), beside the growth of a plain
Python reference job where one means something (json.loads of a document,
a dict of the lines of a source, a walk of a file tree), which shows what
linear costs on this machine in the same run, and the ratio of the two
growths. A row whose growth passes 4.5 is marked "<<": read it against its
reference's growth; nothing is excused by its name.

Sources stay under the 2 MiB source budget at 4n.

Times are CPU time of this process, the best of five runs at n and at 4n
taken in turns (one each when a run at 4n takes over a second). On a busy
machine a linear job's growth ranges from about 3.5 to 6.

Memory: a row that names its input's size (a sixth field, a function of
the input giving its bytes) also prints the peak resident memory one run at
4n adds to the process, per input byte. The peak is the kernel's high-water
mark, reset before the run (/proc/self/clear_refs), so it sees the engine's
own allocations, which Python's tracemalloc does not. A row over
MEMORY_LIMIT bytes per input byte is marked "<<" too.

Across two builds: `input_growth.py OLD NEW [filter]`, OLD and NEW being
build/python folders (each holds a built marrowquill), runs every row at 4n
on both, each row and build in a process of its own, and prints each one's
CPU time (the best of up to five runs) and the peak its run adds, with the
ratios NEW / OLD. A row slower or larger on NEW by RATIO or more is marked,
measured again on each build, in turns (the least kept), and listed at the end,
as are rows faster or smaller on NEW, and rows that failed or are missing
on one build."""
import argparse
import atexit
import gc
import itertools
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

try:
    import marrowquill as mq
except ImportError:  # a run across two builds imports it in its workers only
    mq = None

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
from pack_fixtures import alias, concept  # noqa: E402

CREATED = "2024-01-01T00:00:00Z"
LIMIT = 4.5
MEMORY_LIMIT = 16.0


# ----------------------------------------------------------------- sources

def entities(n):
    return "".join(f'Entity "E{i}" in ns\n' for i in range(n))


def long_named_entities(n):
    stem = "N" * 400
    return "".join(f'Entity "{stem}{i}" in ns\n' for i in range(n))


def flows(n):
    # Many references: each flow names two entities and a resource.
    return (entities(n) + 'Resource "Steel" units in ns\n' +
            "".join(f'Flow "Steel" from "E{i}" to "E{(i + 1) % n}" quantity {i + 1}\n' for i in range(n)))


def repeated_flows(n):
    # One flow repeated: every record is equal.
    return entities(2) + 'Resource "Steel" units in ns\n' + 'Flow "Steel" from "E0" to "E1" quantity 5\n' * n


def typed_references(key, reference):
    # A typed entity, a referring one, n instances of each: reference i
    # holds `reference(i)`, target i the key value `key(i)`. A key that is
    # no text is refused once every instance is checked.
    def source(n):
        head = 'Entity "T" { key id: string }\nEntity "R" { key id: string  t: ref<T> }\n'
        targets = "".join(f'instance t{i} of "T" {{ id: {key(i)} }}\n' for i in range(n))
        refs = "".join(f'instance r{i} of "R" {{ id: "r{i}", t: {reference(i)} }}\n' for i in range(n))
        return head + targets + refs
    return source


def instances_with_repeated_keys(n):
    # Every instance of one typed entity uses the same key: n - 1 messages.
    return 'Entity "T" { key id: string }\n' + "".join(f'instance t{i} of "T" {{ id: "same" }}\n' for i in range(n))


def policies(n):
    return (entities(1) + "".join(
        f'Policy p{i} per Constraint Obligation priority 1 as: forall f in flows: (f.quantity > {i})\n'
        for i in range(n)))


# ------------------------------------------------------- application sources

def one_module(text):
    return json.dumps({"main.qel": text})


def records(n):
    return "".join(f"record R{i} {{ a: int }}\n" for i in range(n))


def typed_entities(n):
    return "".join(f'Entity "E{i}" {{ key id: string  a: int }}\n' for i in range(n))


def enums(n):
    return "".join(f'enum S{i} {{ A = "a", B = "b" }}\n' for i in range(n))


def records_naming_enums(n):
    return enums(n) + "".join(f"record R{i} {{ s: S{i} }}\n" for i in range(n))


def field_bodies(n):
    # One entity with n fields: every field is resolved, every name checked.
    return 'Entity "Wide" { key id: string ' + " ".join(f"f{i}: int" for i in range(n)) + " }\n"


def operations(n):
    out = ['role "Clerk"\n']
    for i in range(n):
        out.append(f"""record In{i} {{ id: string  amount: int }}
record View{i} {{ id: string  amount: int }}
Entity "Item{i}" {{ key id: string  amount: int }}
operation Create{i} {{
  intent "Create item {i}"
  direction inbound
  actor Clerk
  access public
  input In{i}
  output View{i}
  state Item{i}
  effect creates Item{i}
  transaction single_aggregate
  failure m{i}_exists for concurrency_conflict, idempotency_conflict, input_validation "The item exists already"
  idempotency keyed_by id
  concurrency unique_key id
  evidence operation_trace
  lifecycle synchronous_request_response
}}
""")
    return "".join(out)


def many_modules(n):
    sources = {f"m{i}.qel": f'@namespace "m{i}"\nrecord R {{ a: int }}\n' for i in range(n)}
    sources["main.qel"] = "".join(f'import * as m{i} from "./m{i}.qel"\n' for i in range(n))
    return json.dumps(sources)


# --------------------------------------------------------------- documents

def calm_document(n):
    nodes = [{"unique-id": f"n{i}", "node-type": "actor", "name": f"N{i}", "metadata": {}} for i in range(n)]
    relationships = [{"unique-id": f"r{i}", "relationship-type": "association",
                      "parties": {"source": f"n{i}", "destination": f"n{(i + 1) % n}"}} for i in range(n)]
    return json.dumps({"metadata": {"qel:exported": True, "qel:version": "0.17.0"}, "nodes": nodes,
                       "relationships": relationships})


ACTIONS = ["read", "write", "approve", "void", "export"]
MODALITIES = ["Permission", "Prohibition", "Obligation"]


def authority_config(n):
    rules = []
    for i in range(n):
        applies = {"action": ACTIONS[i % len(ACTIONS)], "resource.type": f"R{i % 50}"}
        rules.append({"policy_id": f"p{i:06d}", "modality": MODALITIES[i % 3], "priority": i % 7,
                      "applies_to": applies, "semantics_version": "1.0"})
    return json.dumps({
        "resolver_semantics_version": "1.0",
        "specificity_profile": {"id": "default", "dimensions": ["resource", "actor", "condition"],
                                "scoring_rules": {}, "hash": "ph"},
        "unknown_handling": {"permission": {"default": "deny"}, "prohibition": {"default": "deny"},
                             "obligation": {"default": "escalate"}, "override_": {"default": "deny"}},
        "fact_sources": [], "fact_transforms": [],
        "authority_packs": [{"id": "core", "version": "1", "semantics_version": "1.0",
                             "required_specificity_profile": "default", "hash": "kh", "policies": rules}],
        "strict_mode": False, "compatibility_lowering_version": "1", "resolver_version": "r1",
    })


def authority_request(n):
    return json.dumps({"request_id": "r1", "actor": {"id": "u"}, "operation": "read",
                       "resource": {"type": "R1"}, "requested_at": "2024-01-01T00:00:00Z",
                       "context": {f"k{i}": i for i in range(n)}})


def pack_input(n):
    cs = [concept(f"c{i:06d}", f"Concept {i}", text=f"Definition {i}") for i in range(n)]
    aliases = [alias(f"Alias {i}", f"alias {i}", c["id"]) for i, c in enumerate(cs)]
    return json.dumps({"org_id": "org", "domain_id": "dom", "pack_version": "1", "meaning_version": "1.0",
                       "approval": "candidate", "concepts": cs, "relations": [], "metrics": [], "dimensions": [],
                       "units": [], "aliases": aliases, "mapping_rules": [], "review_records": [],
                       "allow_first_approved_version": False, "source_graph_hash": ""})


def built_pack(n):
    text, findings = mq.build_semantic_pack(pack_input(n))
    assert text, findings[:2]
    return text


def scratch_folder():
    """A folder of this run, removed when it ends."""
    root = tempfile.mkdtemp(prefix="input-growth-")
    atexit.register(shutil.rmtree, root, True)
    return root


def registry_tree(n):
    root = scratch_folder()
    with open(os.path.join(root, ".qel-registry.toml"), "w") as f:
        f.write("version = 1\n")
        for i in range(n):
            f.write(f'[[namespaces]]\nnamespace = "ns{i}"\npatterns = ["d{i}/**"]\n')
    for i in range(0, n, max(1, n // 50)):
        os.makedirs(os.path.join(root, f"d{i}"), exist_ok=True)
        open(os.path.join(root, f"d{i}", "m.qel"), "w").close()
    return root


# ------------------------------------------------------------------ graphs

def export_graph(n):
    return mq.Graph.parse(flows(n) + "".join(f'Role "Role{i}" in ns\n' for i in range(n)))


def ai_graph(n):
    # n roles and five resources that the authority policies below decide
    # for: the cases are roles x actions x resources, so only the roles grow.
    return mq.Graph.parse("".join(f'Role "Role{i}" in ns\n' for i in range(n)) +
                          "".join(f'Resource "Resource{i}" units in ns\n' for i in range(5)))


def ai_authority():
    rules = [{"policy_id": f"p{i}", "modality": MODALITIES[i % 3], "priority": i, "applies_to": {"action": action},
              "semantics_version": "1.0"} for i, action in enumerate(ACTIONS)]
    config = json.loads(authority_config(0))
    config["authority_packs"][0]["policies"] = rules
    return json.dumps(config)


def ai_config(n):
    return json.dumps({"name": "bench", "projections": {
        "llm_dataset": {"enabled": False}, "graph_ml_dataset": {"enabled": False},
        "cep_eval_dataset": {"enabled": False}}})


# ------------------------------------------------- keys in an order, one site

ORDERS = ("ascending", "descending", "shuffled")


def ordered(names, order):
    names = list(names)
    if order == "descending":
        names.reverse()
    elif order == "shuffled":
        random.Random(len(names)).shuffle(names)
    return names


def key_names(n, order):
    return ordered((f"k{i:06d}" for i in range(n)), order)


def object_sources(order):
    """Sources with one object of n members, as each place of the language
    writes one."""
    def config(n):
        return 'tool "t" version "1" @config {' + ", ".join(f'"{k}": {i}' for i, k in
                                                          enumerate(key_names(n, order))) + "}\n"

    def annotations(n):
        return 'tool "t" version "1"\n' + "".join(f"  @{k} {i}\n" for i, k in enumerate(key_names(n, order)))

    def mapping_fields(n):
        return ('entity "W"\nMapping "m" for calm {\n  Entity "W" -> node { ' +
                ", ".join(f'{k}: "v{i}"' for i, k in enumerate(key_names(n, order))) + " }\n}\n")

    def mapping_meta(n):
        return ('entity "W"\nMapping "m" for calm {\n  Entity "W" -> node { metadata: {' +
                ", ".join(f'"{k}": "v{i}"' for i, k in enumerate(key_names(n, order))) + "} }\n}\n")

    def projection_props(n):
        return ('entity "W"\nProjection "p" for proto {\n  Entity "W" { props: { ' +
                ", ".join(f'"{k}" -> "v{i}"' for i, k in enumerate(key_names(n, order))) + " } }\n}\n")

    return [("@config object", config), ("annotations", annotations), ("Mapping rule fields", mapping_fields),
            ("Mapping meta", mapping_meta), ("Projection props", projection_props)]


def calm_metadata_document(order, refused=False):
    def make(n):
        node = {"unique-id": "n0", "node-type": "actor", "name": "N0",
                "metadata": {k: i for i, k in enumerate(key_names(n, order))}}
        # Refused after the node is read: the relationship names a node
        # that is not there.
        relationships = [{"unique-id": "r0", "relationship-type": "association",
                          "parties": {"source": "n0", "destination": "missing"}}] if refused else []
        return json.dumps({"metadata": {"qel:exported": True, "qel:version": "0.17.0"}, "nodes": [node],
                           "relationships": relationships})
    return make


def import_calm(text):
    try:
        return mq.Graph.import_calm(text)
    except ValueError as error:
        return str(error)


# --------------------------------------------------- names looked up by name

def policy_json(expression, name="P"):
    return json.dumps({"id": "0f1e2d3c-4b5a-4968-8776-655443322110", "name": name, "namespace": "default",
                       "version": {"major": 1, "minor": 0, "patch": 0}, "expression": expression,
                       "modality": "Obligation", "kind": "Constraint", "priority": 0, "tags": []})


def member(obj, name):
    return {"MemberAccess": {"object": obj, "member": name}}


def binary(op, left, right):
    return {"Binary": {"op": op, "left": left, "right": right}}


def for_all(variable, collection, condition):
    return {"Quantifier": {"quantifier": "ForAll", "variable": variable, "collection": {"Variable": collection},
                           "condition": condition}}


def patterns(order):
    def make(n):
        return "".join(f'pattern "P{i}" matches "^P{i}$"\n' for i in ordered(range(n), order))
    return make


def calm_patterns(order):
    # The same patterns as CALM constraint nodes, read back by import_calm.
    def make(n):
        return mq.Graph.parse(patterns(order)(n)).export_calm()
    return make


def entities_matching_last_pattern(n):
    graph = mq.Graph.parse(entities(n) + patterns("ascending")(n))
    return graph, policy_json(for_all("e", "entities", binary("Matches", member("e", "name"),
                                                               {"Literal": f"P{n - 1}"})))


def flows_naming_last_resource(n):
    # n resources, n flows; each flow's condition names the last resource.
    text = (entities(2) + "".join(f'Resource "R{i}" units in ns\n' for i in range(n)) +
            "".join(f'Flow "R{i}" from "E0" to "E1" quantity {i + 1}\n' for i in range(n)))
    graph = mq.Graph.parse(text)
    return graph, policy_json(for_all("f", "flows", binary("Equal", member(f"R{n - 1}", "name"),
                                                            {"Literal": f"R{n - 1}"})))


def flows_asking_last_role(n):
    # n roles; each of n flows names the last role by its tag, which is
    # looked up among the roles by name.
    text = (entities(2) + 'Resource "Steel" units in ns\n' + "".join(f'role "Role{i}"\n' for i in range(n)) +
            "".join(f'Flow "Steel" @tag "Role{n - 1}" from "E0" to "E1" quantity {i + 1}\n' for i in range(n)))
    graph = mq.Graph.parse(text)
    return graph, policy_json(for_all("f", "flows", binary("HasRole", member("f", "tag"),
                                                            {"Literal": f"Role{n - 1}"})))


def entity_with_many_roles(n):
    # One entity holds n roles; each of n flows asks whether it holds the
    # last one.
    text = (entities(2) + 'Resource "Steel" units in ns\n' + "".join(f'role "Role{i}"\n' for i in range(n)) +
            "".join(f'role_binding "Role{i}" for "E0"\n' for i in range(n)) +
            "".join(f'Flow "Steel" from "E0" to "E1" quantity {i + 1}\n' for i in range(n)))
    graph = mq.Graph.parse(text)
    return graph, policy_json(for_all("f", "flows", binary("HasRole", {"Literal": "E0"},
                                                            {"Literal": f"Role{n - 1}"})))


def evaluate(pair):
    graph, policy = pair
    return graph.evaluate_policy(policy)


# ---------------------------------------------- exports and authority paths

def archimate_graph(order):
    def make(n):
        names = ordered(range(n), order)
        return mq.Graph.parse("".join(f'Entity "E{i}" in ns\n' for i in names) + "".join(
            f'Policy p{i} per Constraint Obligation priority 1 as: forall f in flows: (f.quantity > {i})\n'
            for i in names))
    return make


def authority_paths(order):
    # One source allowing n paths, n facts from it, one for each path.
    def make(n):
        paths = ordered((f"path.p{i:06d}" for i in range(n)), order)
        config = json.loads(authority_config(1))
        config["fact_sources"] = [{"id": "att", "source_class": "attested", "allowed_paths": paths,
                                   "evidence_required": False, "signature_required": False,
                                   "max_response_latency_ms": 5}]
        facts = [{"path": p, "value": 1, "source_class": "attested", "source_id": "att",
                  "observed_at": "2024-01-01T00:00:00Z"} for p in ordered(paths, "shuffled")]
        return json.dumps(config), authority_request(1), json.dumps(facts)
    return make


def tied_policies(order):
    # n policies of one modality and one priority that all apply.
    def make(n):
        config = json.loads(authority_config(0))
        config["authority_packs"][0]["policies"] = [
            {"policy_id": f"p{i:06d}", "modality": "Permission", "priority": 1, "applies_to": {"action": "read"},
             "semantics_version": "1.0"} for i in ordered(range(n), order)]
        return json.dumps(config), authority_request(1), "[]"
    return make


def evaluate_authority(args):
    config, request, facts = args
    return mq.evaluate_authority(config, request, facts)


def registry_folders(order):
    # n namespaces over n folders, each folder holding one source.
    def make(n):
        root = scratch_folder()
        with open(os.path.join(root, ".qel-registry.toml"), "w") as f:
            f.write("version = 1\n")
            for i in ordered(range(n), order):
                f.write(f'[[namespaces]]\nnamespace = "ns{i}"\npatterns = ["d{i}/**"]\n')
        for i in range(n):
            os.makedirs(os.path.join(root, f"d{i}"), exist_ok=True)
            open(os.path.join(root, f"d{i}", "m.qel"), "w").close()
        return root
    return make


def tree_reference(root):
    # A walk of the tree that lists and stats every entry once.
    return [os.stat(os.path.join(d, name)) for d, _, names in os.walk(root) for name in names]


def ai_roles_graph(n):
    return mq.Graph.parse("".join(f'Role "Role{i}" in ns\n' for i in range(n)) +
                          "".join(f'Resource "Resource{i}" units in ns\n' for i in range(5)))


def ai_role_policies(n):
    # n policies, each naming one role by actor.role.
    rules = [{"policy_id": f"p{i:06d}", "modality": MODALITIES[i % 3], "priority": i % 7,
              "applies_to": {"actor.role": f"Role{i}", "action": ACTIONS[i % len(ACTIONS)]},
              "semantics_version": "1.0"} for i in range(n)]
    config = json.loads(authority_config(0))
    config["authority_packs"][0]["policies"] = rules
    return ai_roles_graph(n), json.dumps(config)


def issue_rows():
    rows = []
    entry_points = [("Graph.parse", parse), ("format_source", mq.format_source), ("check_format", mq.check_format),
                    ("Graph.parse_to_ast_json", mq.Graph.parse_to_ast_json)]
    for order in ORDERS:
        for place, make in object_sources(order):
            for entry, run in entry_points:
                rows.append((f"{entry}: {place}, keys {order}", 5000, make, run, lines_reference))
        rows.append((f"Graph.import_calm: node metadata, keys {order}", 10000, calm_metadata_document(order),
                     import_calm, json_reference))
        rows.append((f"Graph.import_calm: node metadata, keys {order}, refused", 10000,
                     calm_metadata_document(order, refused=True), import_calm, json_reference))
        rows.append((f"Graph.parse: patterns, {order}", 4000, patterns(order), parse, lines_reference))
        rows.append((f"Graph.import_calm: patterns, {order}", 4000, calm_patterns(order), import_calm,
                     json_reference))
        rows.append((f"Graph.export_archimate: entities and policies, {order}", 2000, archimate_graph(order),
                     lambda g: g.export_archimate(created_at=CREATED), None))
        rows.append((f"evaluate_authority: one source allowing n paths, n facts, {order}", 5000,
                     authority_paths(order), evaluate_authority, None))
        rows.append((f"evaluate_authority: policies tied on modality and priority, {order}", 4000,
                     tied_policies(order), evaluate_authority, None))
        rows.append((f"NamespaceRegistry.resolve_files: n namespaces over n folders, {order}", 250,
                     registry_folders(order),
                     lambda root: mq.NamespaceRegistry.from_file(
                         os.path.join(root, ".qel-registry.toml")).resolve_files(False), tree_reference))
    rows += [
        ("evaluate_policy: e.name matches the last of n patterns", 4000, entities_matching_last_pattern, evaluate,
         None),
        ("evaluate_policy: R<last>.name per flow, n resources", 4000, flows_naming_last_resource, evaluate, None),
        ("evaluate_policy: f.tag has_role Role<last>, n roles", 4000, flows_asking_last_role, evaluate, None),
        ("evaluate_policy: \"E\" has_role per flow, E with n roles", 2000, entity_with_many_roles, evaluate, None),
        ("Graph.export_ai_learning: n roles, n policies naming actor.role", 200, ai_role_policies,
         lambda a: a[0].export_ai_learning(ai_config(0), a[1], created_at=CREATED), None),
        ("Graph.export_dspy: n roles, n policies naming actor.role", 200, ai_role_policies,
         lambda a: a[0].export_dspy(None, a[1], created_at=CREATED), None),
    ]
    return rows


# ------------------------------------------- lists once walked per item

def decimal_chain(n):
    # (x = 0.0 kg or c0) and (x = 1.0 kg or c1) and ...: decimals that could
    # print at another scale, every other one followed by `x = i.00 kg`,
    # which absorbs it.
    E, B = mq.Expression, mq.BinaryOp
    acc = E.variable("c")
    for i in range(n):
        equal = E.binary(B.Equal, E.variable("x"), E.quantity(f"{i}.0", "kg"))
        acc = E.binary(B.And, acc, E.binary(B.Or, equal, E.variable(f"c{i}")))
        if i % 2:
            acc = E.binary(B.And, acc, E.binary(B.Equal, E.variable("x"), E.quantity(f"{i}.00", "kg")))
    return acc


def owner_listing_associations(n):
    # One entity associated with n others: its document lists them all on
    # the owner and writes a relationship for each.
    g = mq.Graph()
    owner = mq.Entity("Owner", "ns")
    g.add_entity(owner)
    for i in range(n):
        target = mq.Entity(f"T{i}", "ns")
        g.add_entity(target)
        g.add_association(owner.id, target.id, "association")
    return g.export_calm()


def named_imports_of_one_module(n):
    lib = "".join(f"export record R{i} {{ a: int }}\n" for i in range(n))
    main = "".join(f'import {{ R{i} }} from "./lib.qel"\n' for i in range(n))
    return json.dumps({"main.qel": main, "lib.qel": lib})


def governed_operation(bindings, fields, reads):
    # One operation over `fields` input and state fields, bound to
    # `bindings` policies with a failure code each; policy i reads reads(i).
    names = " ".join(f"f{i}: int" for i in range(fields))
    out = ['role "Clerk"\n', f"record In {{ id: string  {names} }}\n", f"record View {{ id: string  {names} }}\n",
           f'entity "Item" {{ key id: string  {names} }}\n']
    out += [f"policy P{i} per Constraint Obligation priority 1 as: {reads(i)}\n" for i in range(bindings)]
    failures = "".join(f'  failure c{i} for policy "Refused {i}"\n' for i in range(bindings))
    out.append(f"""operation Create {{
  intent "Create an item"
  direction inbound
  actor Clerk
  access policy_governed by {", ".join(f"P{i} at precondition fails with c{i}" for i in range(bindings))}
  input In
  output View
  state Item
  effect creates Item
  transaction single_aggregate
{failures}  failure exists for concurrency_conflict, idempotency_conflict "Exists"
  idempotency keyed_by id
  concurrency unique_key id
  evidence operation_trace
  lifecycle synchronous_request_response
}}
""")
    return json.dumps({"main.qel": "".join(out)})


def bindings_over_fields(n):
    return governed_operation(n, n, lambda i: f"input.f{i} > 0 and state.f{n - 1 - i} > 0")


def one_policy_reading_every_field(n):
    every = " and ".join(f"input.f{i} > state.f{n - 1 - i}" for i in range(n))
    return governed_operation(1, n, lambda i: every)


def contract_or_refusal(document):
    try:
        return mq.Graph.resolve_application_contract_json("main.qel", document)
    except ValueError as error:
        return str(error)


def nested_lookup_rows():
    return [
        ("Expression.normalize: n decimal operands, every other absorbed", 2000, decimal_chain,
         lambda e: e.normalize(), None),
        ("Graph.import_calm: one owner listing n associations", 2000, owner_listing_associations,
         mq.Graph.import_calm, json_reference),
        ("resolve_application_contract_json: n named imports of one module", 2000, named_imports_of_one_module,
         contract_or_refusal, json_reference),
        ("resolve_application_contract_json: n policy bindings over n fields", 1000, bindings_over_fields,
         contract_or_refusal, json_reference),
        ("resolve_application_contract_json: one policy reading n input and state fields", 1000,
         one_policy_reading_every_field, contract_or_refusal, json_reference),
    ]


# ------------------------------------- exports: long spaced names, rules by key

def spaced_long_names(n):
    """n entities, each named by 1,600 letters with one space amid them, and
    one policy per ten entities naming one of them, so that the names go
    into the requirement name finder and a text is searched. The made input
    keeps its source beside the graph for the memory per input byte."""
    rng = random.Random(n)
    letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
    names = ["".join(rng.choice(letters) for _ in range(800)) + " " +
             "".join(rng.choice(letters) for _ in range(800)) for _ in range(n)]
    text = "".join(f'Entity "{name}" in ns\n' for name in names) + "".join(
        f'Policy p{i} per Constraint Obligation priority 1 as: forall f in flows: (f.tag = "{names[i]}")\n'
        for i in range(0, n, 10))
    return mq.Graph.parse(text), text


def calm_rule_per_entity(n):
    # The rules listed in reverse, so that each entity's rule stands far
    # from the front of the list.
    return mq.Graph.parse("".join(f'entity "E{i}"\n' for i in range(n)) + 'Mapping "m" for calm {\n' +
                          "".join(f'  Entity "E{i}" -> node {{ node_type: "location" }}\n'
                                  for i in reversed(range(n))) + "}\n")


def kg_override_per_entity(n):
    return mq.Graph.parse("".join(f'entity "E{i}"\n' for i in range(n)) + 'Projection "p" for kg {\n' +
                          "".join(f'  Entity "E{i}" {{ rdf_class: "qel:C{i}" }}\n' for i in reversed(range(n))) +
                          "}\n")


def export_lookup_rows():
    return [
        ("Graph.export_archimate: entities named by 1,600 letters and a space", 250, spaced_long_names,
         lambda made: made[0].export_archimate(created_at=CREATED), None, lambda made: len(made[1].encode())),
        ("Graph.export_calm: a CALM mapping rule per entity", 8000, calm_rule_per_entity,
         lambda g: g.export_calm(), None),
        ("Graph.export_rdf_projection: a kg projection override per entity", 4000, kg_override_per_entity,
         lambda g: g.export_rdf_projection(created_at=CREATED), None),
    ]


# ------------------------------------------------- registry memory

def long_prefix_registry(n):
    """n namespaces, each one pattern with a 200-byte literal prefix of its
    own, over a tree of 10 files: one below the first prefix, nine at the
    top."""
    root = scratch_folder()
    prefixes = [f"{i:06d}" + "p" * 194 for i in range(n)]
    with open(os.path.join(root, ".qel-registry.toml"), "w") as f:
        f.write("version = 1\n")
        for i, prefix in enumerate(prefixes):
            f.write(f'[[namespaces]]\nnamespace = "ns{i}"\npatterns = ["{prefix}/**"]\n')
    os.makedirs(os.path.join(root, prefixes[0]))
    open(os.path.join(root, prefixes[0], "m.qel"), "w").close()
    for k in range(9):
        open(os.path.join(root, f"f{k}.qel"), "w").close()
    return root


def registry_file_bytes(root):
    return os.path.getsize(os.path.join(root, ".qel-registry.toml"))


def registry_lines_reference(root):
    with open(os.path.join(root, ".qel-registry.toml")) as f:
        return lines_reference(f.read())


def registry_memory_rows():
    return [
        ("NamespaceRegistry.from_file + resolve_files: n patterns, 200-byte literal prefixes, 10 files", 2000,
         long_prefix_registry,
         lambda root: mq.NamespaceRegistry.from_file(os.path.join(root, ".qel-registry.toml")).resolve_files(False),
         registry_lines_reference, registry_file_bytes),
    ]


# ----------------------------------- attribute maps and kept columns

def attribute_keys(order):
    # n keys for one record's set_attribute calls, in `order`; the last
    # tenth repeat earlier keys, overwriting their values.
    def make(n):
        keys = ordered((f"k{i:07d}" for i in range(n - n // 10)), order)
        return keys + keys[:n // 10]
    return make


def set_attributes(keys):
    e = mq.Entity("E", "ns")
    for i, key in enumerate(keys):
        e.set_attribute(key, i)
    return e


def dict_of_keys(keys):
    return {key: i for i, key in enumerate(keys)}


KEPT_FLOWS = 20000


def kept_flows_source():
    return ("".join(f'Entity "E{i}" in ns\n' for i in range(100)) + 'Resource "Steel" units in ns\n' +
            "".join(f'Flow "Steel" from "E{i % 100}" to "E{(i + 1) % 100}" quantity {i + 1}\n'
                    for i in range(KEPT_FLOWS)))


def unknown_member_policies(n):
    # One graph of 20k flows and n policies, each a keyed evaluation (a
    # grouping, a join, a comparison in turn) naming a member no flow holds.
    def group(name):
        return {"GroupBy": {"variable": "g", "collection": {"Variable": "flows"}, "filter": None,
                            "key": member("g", name),
                            "condition": binary("GreaterThan", {"Aggregation": {
                                "function": "Count", "collection": {"Variable": "g"}, "field": None,
                                "filter": None}}, {"Literal": 0})}}

    def join(name):
        inner = {"Quantifier": {"quantifier": "Exists", "variable": "e", "collection": {"Variable": "flows"},
                                "condition": binary("Equal", member("e", name),
                                                    member("f", "quantity"))}}
        return for_all("f", "flows", inner)

    def compare(name):
        return for_all("f", "flows", binary("GreaterThan", member("f", name), {"Literal": 3}))

    shapes = (group, join, compare)
    return mq.Graph.parse(KEPT_SOURCE), [policy_json(shapes[i % 3](f"unknown{i}")) for i in range(n)]


def evaluate_each(pair):
    graph, policies = pair
    return [graph.evaluate_policy(p) for p in policies]


KEPT_SOURCE = kept_flows_source()


def graph_memory_rows():
    rows = [(f"Entity.set_attribute: n keys {order}, a tenth repeated", 10000, attribute_keys(order), set_attributes,
             dict_of_keys) for order in ORDERS]
    rows.append(("evaluate_policy: n keyed policies naming members no flow holds, 20k flows", 100,
                 unknown_member_policies, evaluate_each, None, lambda pair: len(KEPT_SOURCE)))
    return rows


# ------------------------------------------------ entities found by name

def entities_in_namespaces(n):
    return "".join(f'Entity "E{i}" in ns{i % 64}\n' for i in range(n))


def parsed_entities(n):
    return mq.Graph.parse(entities_in_namespaces(n)), [f"E{i}" for i in range(n)]


def find_each_entity(pair):
    graph, names = pair
    return [graph.find_entity_by_name(name) for name in names]


def names_reference(pair):
    _, names = pair
    first = {}
    for i, key in enumerate(names):
        first.setdefault(key, i)
    return [first[key] for key in names]


def entity_name_rows():
    # The graph files each entity's name and its name in its namespace as
    # it is added. The memory row's limit is per entity, not per source
    # byte: a 24-byte line makes records and tables of fixed size whatever
    # its text. At 80,000 entities the peak is about 700 bytes an entity:
    # its record (208 bytes: id, name, namespace, version, replaces,
    # changes, attributes), the parse tree and declarations alive while the
    # graph is built (about 260), five tables of 8-byte positions at most
    # half full (about 130, the name filing's two among them: 50) and its
    # name cell (about 45). Each entity counts as 50 bytes of input, so
    # MEMORY_LIMIT holds the row to 800 bytes an entity and its figure reads
    # per 50 bytes an entity.
    return [
        ("Graph.parse: entities in 64 namespaces, names filed", 20000, entities_in_namespaces, parse,
         lines_reference, lambda text: 50 * text.count("\n")),
        ("Graph.find_entity_by_name: each of n entities", 20000, parsed_entities,
         find_each_entity, names_reference),
    ]


# -------------------------------------------------------------------- rows
# Each row: (name, n, make(n) -> the input, run(input), reference(input)).

def lines_reference(text):
    return {line: i for i, line in enumerate(text.splitlines())}


def json_reference(text):
    return json.loads(text)


def parse(source):
    # The time to the answer, a model refused after its checks included.
    try:
        return mq.Graph.parse(source)
    except ValueError as error:
        if "Validation error: Entity" not in str(error):
            raise  # refused for another reason (its size, say): no row to time
        return str(error)


def source_rows():
    shapes = [
        ("entities", entities, 15000),
        ("long names", long_named_entities, 1000),
        ("flows naming entities", flows, 5000),
        ("one flow repeated", repeated_flows, 10000),
        ("typed refs: texts", typed_references(lambda i: f'"k{i}"', lambda i: f'"k{i}"'), 4000),
        ("typed refs: arrays", typed_references(lambda i: f"[{i}]", lambda i: f"[{i}]"), 4000),
        ("typed refs: quantity objects", typed_references(lambda i: f'{i} "kg"', lambda i: f'{i} "kg"'), 4000),
        ("typed refs: bools, every one dangling", typed_references(lambda i: "false", lambda i: "true"), 4000),
        ("typed refs: numbers below 5e-7",
         typed_references(lambda i: f"0.{i + 1:015d}", lambda i: f"0.{i + 1:015d}"), 4000),
        ("repeated instance keys", instances_with_repeated_keys, 6000),
        ("policies", policies, 2000),
    ]
    rows = []
    for label, make, n in shapes:
        rows.append((f"Graph.parse: {label}", n, make, parse, lines_reference))
    rows.append(("Graph.parse_to_ast_json: entities", 15000, entities, mq.Graph.parse_to_ast_json, lines_reference))
    rows.append(("Graph.parse_to_ast_json: long names", 1000, long_named_entities, mq.Graph.parse_to_ast_json,
                 lines_reference))
    rows.append(("format_source: flows", 5000, flows, mq.format_source, lines_reference))
    rows.append(("format_source: long names", 1000, long_named_entities, mq.format_source, lines_reference))
    rows.append(("check_format: flows", 5000, flows, mq.check_format, lines_reference))
    return rows


def contract_rows():
    contract = lambda doc: mq.Graph.resolve_application_contract_json("main.qel", doc)  # noqa: E731
    shapes = [
        ("records", records, 4000),
        ("entities with fields", typed_entities, 4000),
        ("enums", enums, 4000),
        ("records naming enums", records_naming_enums, 3000),
        ("field bodies", field_bodies, 3000),
        ("operations", operations, 500),
    ]
    rows = [(f"resolve_application_contract_json: {label}", n, (lambda m: lambda k: one_module(m(k)))(make),
             contract, json_reference) for label, make, n in shapes]
    # The module budget is 256: 60 and 240.
    rows.append(("resolve_application_contract_json: modules", 60, many_modules, contract, json_reference))
    return rows


def document_rows():
    def environment(text):
        env = mq.AuthorityEnvironment(text)
        env.validate()
        return env

    def evaluate(request):
        return ENV.evaluate(request)

    def validate_with_pack(pack):
        return mq.validate_graph_with_pack(pack, "model.qel", json.dumps({"mode": "strict"}))

    rows = [
        ("Graph.import_calm: nodes and relationships", 10000, calm_document, mq.Graph.import_calm, json_reference),
        ("Graph.export_calm: flows", 3000, export_graph, lambda g: g.export_calm(), None),
        ("AuthorityEnvironment + validate: policies", 10000, authority_config, environment, json_reference),
        ("AuthorityEnvironment.evaluate: context keys", 20000, authority_request, evaluate, json_reference),
        ("evaluate_authority: policies", 10000, authority_config,
         lambda c: mq.evaluate_authority(c, authority_request(1)), json_reference),
        ("build_semantic_pack: concepts and aliases", 3000, pack_input, mq.build_semantic_pack, json_reference),
        ("validate_semantic_pack: concepts", 3000, built_pack, mq.validate_semantic_pack, json_reference),
        ("compute_pack_hash: concepts", 3000, built_pack, mq.compute_pack_hash, json_reference),
        ("SemanticPack.from_json: concepts", 3000, built_pack, mq.SemanticPack.from_json, json_reference),
        ("diff_packs: concepts", 3000, built_pack, lambda p: mq.diff_packs(p, built_pack(3)), json_reference),
        ("validate_graph_with_pack: concepts", 3000, built_pack, validate_with_pack, json_reference),
        ("resolve_concept: aliases", 3000, built_pack, lambda p: mq.resolve_concept("alias 7", p, "{}"),
         json_reference),
        ("NamespaceRegistry.from_file + resolve_files: namespaces", 500, registry_tree,
         lambda root: mq.NamespaceRegistry.from_file(os.path.join(root, ".qel-registry.toml")).resolve_files(False),
         None),
        ("NamespaceRegistry.discover + namespace_for: namespaces", 500, registry_tree,
         lambda root: mq.NamespaceRegistry.discover(root).namespace_for("d0/m.qel", False), None),
    ]
    return rows


def export_rows():
    exports = {
        "export_archimate": lambda g: g.export_archimate(created_at=CREATED),
        "export_bpmn": lambda g: g.export_bpmn(created_at=CREATED),
        "export_cmmn": lambda g: g.export_cmmn(created_at=CREATED),
        "export_lean": lambda g: g.export_lean(created_at=CREATED),
        "export_otel_semconv": lambda g: g.export_otel_semconv(created_at=CREATED),
        "export_protobuf": lambda g: g.export_protobuf("bench.model"),
        "export_rdf_projection": lambda g: g.export_rdf_projection(created_at=CREATED),
    }
    ai = {
        "export_ai_learning": lambda g: g.export_ai_learning(ai_config(0), AI_AUTHORITY, created_at=CREATED),
        "export_baml": lambda g: g.export_baml(None, AI_AUTHORITY, created_at=CREATED),
        "export_dspy": lambda g: g.export_dspy(None, AI_AUTHORITY, created_at=CREATED),
        "export_zenml": lambda g: g.export_zenml(None, AI_AUTHORITY, created_at=CREATED),
    }
    return ([(f"Graph.{name}: entities, roles, flows", 3000, export_graph, run, None) for name, run in exports.items()] +
            [(f"Graph.{name}: roles", 200, ai_graph, run, None) for name, run in ai.items()])


# ------------------------------------------- authority: memory and ties

def hex_paths(n):
    # n random paths of 100 hexadecimal bytes: almost no prefix is shared.
    rng = random.Random(n)
    return [rng.randbytes(50).hex() for _ in range(n)]


def allowed_paths_config(n):
    config = json.loads(authority_config(1))
    paths = hex_paths(n)
    config["fact_sources"] = [{"id": "att", "source_class": "attested", "allowed_paths": paths,
                               "evidence_required": False, "signature_required": False,
                               "max_response_latency_ms": 5}]
    return json.dumps(config), paths


def allowed_paths_request(n):
    config, paths = allowed_paths_config(n)
    facts = [{"path": paths[-1] + ".x", "value": 1, "source_class": "attested", "source_id": "att",
              "observed_at": "2024-01-01T00:00:00Z"}]
    return config, authority_request(1), json.dumps(facts)


def kept_environment(config):
    # The environment and what it holds after one evaluation; the peak is
    # the larger of building it and keeping it.
    env = mq.AuthorityEnvironment(config)
    env.validate()
    env.evaluate(authority_request(1))
    return env


def tied_config(applies_to, dimensions):
    config = json.loads(authority_config(0))
    config["specificity_profile"]["dimensions"] = dimensions
    config["authority_packs"][0]["policies"] = [
        {"policy_id": f"p{i:06d}", "modality": "Permission", "priority": 1, "applies_to": a,
         "semantics_version": "1.0"} for i, a in enumerate(applies_to)]
    return json.dumps(config), authority_request(1), "[]"


def tied_on_own_dimensions(n):
    # n tied policies, each naming its own dimension: none dominates another.
    return tied_config([{f"d{i}": None} for i in range(n)], [f"d{i}" for i in range(n)])


def tied_on_ten_of_twenty(n):
    # n tied policies, each naming a distinct 10 of 20 dimensions: equal
    # sums, so none dominates another.
    dims = [f"d{i}" for i in range(20)]
    return tied_config([{dims[k]: None for k in subset} for subset in
                        itertools.islice(itertools.combinations(range(20), 10), n)], dims)


def requirements_unmet_by_their_facts(n):
    # n policies requiring path "a" from a system of record, n facts on "a"
    # from an observer that no requirement accepts.
    config = json.loads(authority_config(0))
    config["fact_sources"] = [{"id": "obs", "source_class": "runtime_observed", "allowed_paths": ["a"],
                               "evidence_required": False, "signature_required": False,
                               "max_response_latency_ms": 5}]
    config["authority_packs"][0]["policies"] = [
        {"policy_id": f"p{i:06d}", "modality": "Permission", "priority": 1, "applies_to": {},
         "requires_fact": [{"fact_path": "a", "allowed_source_classes": ["system_of_record"]}],
         "semantics_version": "1.0"} for i in range(n)]
    facts = [{"path": "a", "value": i, "source_class": "runtime_observed", "source_id": "obs",
              "observed_at": "2024-01-01T00:00:00Z"} for i in range(n)]
    return json.dumps(config), authority_request(1), json.dumps(facts)


def config_reference(args):
    # Reading the configuration: linear in it, on the same input.
    return json.loads(args[0])


def authority_memory_rows():
    return [
        ("evaluate_authority: one source allowing n random 100-byte paths, one fact", 25000, allowed_paths_request,
         evaluate_authority, config_reference, lambda args: len(args[0])),
        ("AuthorityEnvironment: kept, one source allowing n random 100-byte paths", 25000,
         lambda n: allowed_paths_config(n)[0], kept_environment, json_reference, len),
        ("evaluate_authority: n tied policies, each naming its own of n dimensions", 1000, tied_on_own_dimensions,
         evaluate_authority, config_reference),
        ("evaluate_authority: n tied policies, distinct 10-of-20-dimension scores", 16000, tied_on_ten_of_twenty,
         evaluate_authority, config_reference),
        ("evaluate_authority: n policies requiring path a, n facts on a none accepts", 8000,
         requirements_unmet_by_their_facts, evaluate_authority, config_reference),
    ]


def several_keys_graph(n):
    # n flows, n / 4 entities grouped by k: each number beside its text (one
    # group, two keys), some numbers beside their float (one key, two
    # groups), a null key in every eight; each flow holds an entity's key.
    from key_graphs import records_graph
    m = n // 4

    def key(i):
        return [i, str(i - 1), float(i - 2), None, f"K{i}", i, f"K{i}", str(i - 2)][i % 8]
    entity_records = [{"k": key(i), "level": i % 5} for i in range(m)]
    flow_records = [{"k": key(i % m)} for i in range(n)]
    graph = records_graph(entity_records, [(0, m - 1, 1.0, r) for r in flow_records])

    def aggregation(function, field=None):
        return {"Aggregation": {"function": function, "collection": {"Variable": "g"}, "field": field,
                                "filter": None}}
    condition = binary("And", binary("GreaterThan", aggregation("Sum", "level"), {"Literal": -1}),
                       binary("LessThan", aggregation("Count"), {"Literal": 3}))
    grouping = {"GroupBy": {"variable": "g", "collection": {"Variable": "entities"},
                            "filter": binary("NotEqual", member("g", "k"), member("f", "k")),
                            "key": member("g", "k"), "condition": condition}}
    size = len(json.dumps(entity_records)) + len(json.dumps(flow_records))
    return graph, policy_json(for_all("f", "flows", grouping)), size


def several_keys_rows():
    return [
        ("evaluate_policy: group by k where g.k != f.k, groups holding 5 and \"5\", n flows", 4000,
         several_keys_graph, lambda a: a[0].evaluate_policy(a[1]), None, lambda a: a[2]),
    ]


# ------------------------------------- wide records, kept answers, patterns, ties
# The inputs of the last round's regressions: each row is sized so that 4n
# is the input named beside it (or a little under), and rows that hold much
# name their input's size.

def wide_flows(width):
    """n flows of two entities, each given `width` attributes by set_attribute
    before add_flow: the attribute maps past 32 members."""
    def make(n):
        return [{f"a{k:02d}": i * width + k for k in range(width)} for i in range(n)]
    return make


def add_wide_flows(records):
    from key_graphs import records_graph
    return records_graph([{}, {}], [(0, 1, 1.0, r) for r in records])


def records_bytes(records):
    return len(json.dumps(records))


def kept_answers_graph(text_of, uses, flow_count=20):
    """n entities holding k and a text `big` (text_of(i)), `flow_count` flows
    holding k (two keys: one group for each entity), and the grouping `forall o in entities: group x in flows where
    x.k != o.k by x.k: (o.big = "z0" or ... `uses` tests) or COUNT(x) >= 0`:
    no test holds, so every use of o.big is read for every group."""
    def make(n):
        from key_graphs import records_graph
        entity_records = [{"k": i % 2, "big": text_of(i)} for i in range(n)]
        flow_records = [{"k": i % 2} for i in range(flow_count)]
        graph = records_graph(entity_records, [(0, n - 1, 1.0, r) for r in flow_records])
        # The tests joined by OR in a balanced tree: a policy's JSON nests
        # only so deep.
        tests = [binary("Equal", member("o", "big"), {"Literal": f"z{u}"}) for u in range(uses)]
        while len(tests) > 1:
            tests = [binary("Or", *tests[k:k + 2]) if k + 1 < len(tests) else tests[k]
                     for k in range(0, len(tests), 2)]
        tests = tests[0]
        count = {"Aggregation": {"function": "Count", "collection": {"Variable": "x"}, "field": None,
                                 "filter": None}}
        condition = binary("Or", tests, binary("GreaterThanOrEqual", count, {"Literal": 0}))
        grouping = {"GroupBy": {"variable": "x", "collection": {"Variable": "flows"},
                                "filter": binary("NotEqual", member("x", "k"), member("o", "k")),
                                "key": member("x", "k"), "condition": condition}}
        size = len(json.dumps(entity_records)) + len(json.dumps(flow_records))
        return graph, policy_json(for_all("o", "entities", grouping)), size
    return make


def forty_kb_text(i):
    return f"{i:06d}" + "y" * (40 * 1024 - 6)


def twelve_byte_text(i):
    return f"t{i:011d}"


# Folder names of the everyday tree, and its 200 namespaces: five pattern
# forms over them, each namespace its own folders and letter.
TREE_FOLDERS = [f"w{i}" for i in range(20)] + [f"v{i}" for i in range(20)]


def everyday_patterns(i):
    w, v, letter = f"w{i % 20}", f"v{(i // 5) % 20}", "vwxyz"[(i // 20) % 5]
    return [f"**/{w}/**/*.qel", f"{w}/**/*{letter}*.qel", f"**/{{{w},{v}}}/*.qel", f"*/w{i % 2}[0-9]/**",
            f"{v}/**"][i % 5]


def everyday_tree(n):
    """n files, about ten to a folder, in folders up to 8 deep named from
    TREE_FOLDERS, under a registry of 200 namespaces of everyday patterns;
    returns the root and the files' paths from it."""
    root = scratch_folder()
    rng = random.Random(n)
    with open(os.path.join(root, ".qel-registry.toml"), "w") as f:
        f.write("version = 1\n")
        for i in range(200):
            f.write(f'[[namespaces]]\nnamespace = "ns{i:03d}"\npatterns = ["{everyday_patterns(i)}"]\n')
    folders = [""]
    while len(folders) < max(1, n // 10):
        parent = rng.choice(folders)
        if parent.count("/") < 7:
            folder = f"{parent}/{rng.choice(TREE_FOLDERS)}" if parent else rng.choice(TREE_FOLDERS)
            if folder not in folders:
                folders.append(folder)
                os.makedirs(os.path.join(root, folder))
    paths = []
    for j in range(n):
        folder = rng.choice(folders)
        name = f"f{j}{rng.choice('vwxyz')}{rng.choice(['.qel', '.qel', '.qel', '.md'])}"
        open(os.path.join(root, folder, name), "w").close()
        paths.append(f"{folder}/{name}" if folder else name)
    return root, paths


def star_heavy_tree(n):
    """One namespace of the pattern `*a` 200 times then `*b`, over n files of
    245-byte names in 10 folders of 200-byte names, every other four of them
    ending in b (so every other of each fourth file);
    returns the root and the files' paths from it."""
    root = scratch_folder()
    with open(os.path.join(root, ".qel-registry.toml"), "w") as f:
        f.write(f'version = 1\n[[namespaces]]\nnamespace = "stars"\npatterns = ["{"*a" * 200}*b"]\n')
    folders = [f"{k}" + "a" * 199 for k in range(10)]
    for folder in folders:
        os.makedirs(os.path.join(root, folder))
    paths = []
    for j in range(n):
        path = f"{folders[j % 10]}/{j:05d}" + "a" * 239 + "ab"[(j // 4) % 2]
        open(os.path.join(root, path), "w").close()
        paths.append(path)
    return root, paths


def resolve_tree(made):
    root, _ = made
    return mq.NamespaceRegistry.from_file(os.path.join(root, ".qel-registry.toml")).resolve_files(False)


def registry_and_paths(every=1):
    # The registry is read when the input is made: the row times the calls.
    def make(made):
        root, paths = made
        return mq.NamespaceRegistry.from_file(os.path.join(root, ".qel-registry.toml")), paths[::every]
    return make


def namespace_of_each(pair):
    registry, paths = pair
    return [registry.namespace_for(path, False) for path in paths]


def tree_walk_reference(made):
    return tree_reference(made[0])


def tied_on_all_twenty(n):
    # n tied policies, each holding all 20 dimensions, once or twice each
    # (d<k> and d<k>.x): drawn counts, so that few dominate another.
    rng = random.Random(n)
    dims = [f"d{k}" for k in range(20)]
    applies = []
    for _ in range(n):
        a = {}
        for d in dims:
            a[d] = None
            if rng.random() < 0.5:
                a[d + ".x"] = None
        applies.append(a)
    return tied_config(applies, dims)


def last_round_rows():
    return [
        ("Flow.set_attribute + Graph.add_flow: n flows of 33 attributes", 5000, wide_flows(33), add_wide_flows,
         None, records_bytes),
        ("Flow.set_attribute + Graph.add_flow: n flows of 100 attributes", 5000, wide_flows(100), add_wide_flows,
         None, records_bytes),
        # 64 entities, not 100: the peak passes 1 GB where every use keeps a copy.
        ("evaluate_policy: group where x.k != o.k, 640 uses of o.big, n entities of 40 KB texts", 16,
         kept_answers_graph(forty_kb_text, 640), lambda a: a[0].evaluate_policy(a[1]), None, lambda a: a[2]),
        ("evaluate_policy: group where x.k != o.k, 1,200 uses of o.big, n entities of 12-byte texts", 5000,
         kept_answers_graph(twelve_byte_text, 1200), lambda a: a[0].evaluate_policy(a[1]), None),
        ("NamespaceRegistry.namespace_for: each of n files up to 8 deep, 200 everyday namespaces", 2000,
         lambda n: registry_and_paths()(everyday_tree(n)), namespace_of_each, None),
        ("NamespaceRegistry.resolve_files: n files up to 8 deep, 200 everyday namespaces", 2000, everyday_tree,
         resolve_tree, tree_walk_reference),
        ("NamespaceRegistry.resolve_files: pattern *a x 200 then *b, n 245-byte names", 200, star_heavy_tree,
         resolve_tree, tree_walk_reference),
        ("NamespaceRegistry.namespace_for: pattern *a x 200 then *b, a quarter of n 245-byte names", 200,
         lambda n: registry_and_paths(4)(star_heavy_tree(n)), namespace_of_each, None),
        ("evaluate_authority: n tied policies, all 20 dimensions counted 1 or 2", 4000, tied_on_all_twenty,
         evaluate_authority, config_reference, lambda args: len(args[0])),
    ]


def clocked(fn, arg):
    gc.collect()
    gc.disable()
    try:
        start = time.process_time()
        fn(arg)
        return time.process_time() - start
    finally:
        gc.enable()


def resident_kib(field):
    with open("/proc/self/status") as status:
        return int(re.search(field + r":\s+(\d+)", status.read()).group(1))


def peak_added(fn, arg):
    """Bytes of resident memory one run of fn(arg) adds at its peak, above
    what the process held before it (None where the kernel cannot reset the
    high-water mark)."""
    gc.collect()
    try:
        with open("/proc/self/clear_refs", "w") as refs:
            refs.write("5")
    except OSError:
        return None
    before = resident_kib("VmRSS")
    result = fn(arg)
    peak = resident_kib("VmHWM")
    del result
    return max(peak - before, 0) * 1024


def growth_of(fn, small, large):
    """The best times at n and at 4n, measured in turns so that both meet
    the same load: five turns, one when a run at 4n takes over a second."""
    t_small, t_large = clocked(fn, small), clocked(fn, large)
    turns = 1 if t_large > 1.0 else 5
    for _ in range(turns - 1):
        t_small = min(t_small, clocked(fn, small))
        t_large = min(t_large, clocked(fn, large))
    return t_small, t_large


ENV = None
AI_AUTHORITY = None


def row_groups():
    return [source_rows, contract_rows, document_rows, export_rows, issue_rows, nested_lookup_rows,
            authority_memory_rows, export_lookup_rows, registry_memory_rows, graph_memory_rows, several_keys_rows,
            last_round_rows, entity_name_rows]


def prepare():
    global ENV, AI_AUTHORITY
    AI_AUTHORITY = ai_authority()
    ENV = mq.AuthorityEnvironment(authority_config(20))
    ENV.validate()


# ------------------------------------------------------------ two builds
# `input_growth.py OLD NEW`: every row at 4n on two builds of the module
# (build/python folders), each row and build in a process of its own, so
# that one row's memory and caches never meet another's. This script is its
# own worker: `--worker-list` names the rows a build can make, `--worker
# NAME` measures one; the module is the one in PYTHONPATH.

RATIO = 1.3
TIME_FLOOR = 1e-3  # seconds: below this at 4n a time is not compared
PEAK_FLOOR = 4 * 2**20  # bytes: below this at 4n a peak is not compared
TIME_BUDGET = 3.0  # seconds of runs at 4n, at most five, at least one


def rows_of_this_build():
    """The rows this build's module can make, and the groups it could not
    (a function missing, say), named."""
    rows, failed = [], []
    for group in row_groups():
        try:
            rows += group()
        except Exception as error:
            failed.append(f"{group.__name__}: {type(error).__name__}: {str(error)[:80]}")
    return rows, failed


def worker_list():
    rows, failed = rows_of_this_build()
    print(json.dumps({"module": os.path.abspath(mq.__file__), "rows": [[name, n] for name, n, *_ in rows],
                      "failed": failed}))


def worker_measure(name):
    """One row at 4n on this build: the peak one run adds, then the best
    CPU time of runs taken until TIME_BUDGET is spent (five at most)."""
    rows, failed = rows_of_this_build()
    found = [row for row in rows if row[0] == name]
    if not found:
        print(json.dumps({"error": "no such row on this build" + (f" ({'; '.join(failed)})" if failed else "")}))
        return
    _, n, make, run, _, *sized = found[0]
    out = {}
    try:
        prepare()
        large = make(4 * n)
        out["size"] = sized[0](large) if sized else None
        out["peak"] = peak_added(run, large)
        times = [clocked(run, large)]
        while len(times) < 5 and sum(times) < TIME_BUDGET:
            times.append(clocked(run, large))
        out["seconds"] = min(times)
    except Exception as error:  # a row that cannot run is named, not hidden
        out["error"] = f"{type(error).__name__}: {str(error)[:100]}"
    print(json.dumps(out))


def in_worker(build, *args, timeout=1800):
    env = {**os.environ, "PYTHONPATH": os.path.abspath(build)}
    try:
        done = subprocess.run([sys.executable, os.path.abspath(__file__), *args], env=env, capture_output=True,
                              text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return {"error": f"no answer in {timeout} s"}
    lines = done.stdout.splitlines()
    if done.returncode != 0 or not lines:
        last = (done.stderr.strip().splitlines() or [""])[-1]
        return {"error": f"worker exit {done.returncode}: {last[:100]}"}
    return json.loads(lines[-1])


def rows_on(build):
    listed = in_worker(build, "--worker-list")
    if "error" in listed:
        sys.exit(f"{build}: {listed['error']}")
    if os.path.realpath(os.path.dirname(listed["module"])) != os.path.realpath(build):
        sys.exit(f"{build}: the worker imported {listed['module']}, not this build's module")
    return listed


def flagged(old, new):
    """'slower' and 'larger' where NEW passes OLD by RATIO (above the
    floors), 'faster' and 'smaller' where OLD passes NEW."""
    marks = []
    if "error" in old or "error" in new:
        return marks
    t_old, t_new = old["seconds"], new["seconds"]
    if max(t_old, t_new) >= TIME_FLOOR:
        if t_new >= RATIO * t_old:
            marks.append("slower")
        elif t_old >= RATIO * t_new:
            marks.append("faster")
    p_old, p_new = old.get("peak"), new.get("peak")
    if p_old is not None and p_new is not None and max(p_old, p_new) >= PEAK_FLOOR:
        if p_new >= RATIO * p_old:
            marks.append("larger")
        elif p_old >= RATIO * p_new:
            marks.append("smaller")
    return marks


def measured_both(builds, name, turn):
    """OLD and NEW measured in turns (the first of them alternating from row
    to row); a row marked either way is measured again on each, in turns,
    twice more (four times where both took under a second) and keeps the
    least time and peak, so that one busy moment marks nothing."""
    out = [None, None]
    for k in ((0, 1) if turn % 2 == 0 else (1, 0)):
        out[k] = in_worker(builds[k], "--worker", name)
    if flagged(*out):
        quick = all("error" not in o and o["seconds"] < 1.0 for o in out)
        for again in range(4 if quick else 2):
            for k in ((1, 0) if (turn + again) % 2 == 0 else (0, 1)):
                more = in_worker(builds[k], "--worker", name)
                if "error" in more or "error" in out[k]:
                    continue
                out[k]["seconds"] = min(out[k]["seconds"], more["seconds"])
                if out[k].get("peak") is not None and more.get("peak") is not None:
                    out[k]["peak"] = min(out[k]["peak"], more["peak"])
    return out


def megabytes(peak):
    return "-" if peak is None else f"{peak / 2**20:.1f}"


def ratio_text(new, old):
    if new is None or old is None:
        return "-"
    return f"x{new / old:.2f}" if old > 0 else ("x1.00" if new == 0 else "x inf")


def row_line(name, n, old, new, marks):
    head = f"{name:86} {4 * n:>6}"
    failed = [f"{side} {result['error']}" for side, result in (("OLD", old), ("NEW", new)) if "error" in result]
    if failed:
        return f"{head} failed on " + "; ".join(failed)
    line = (f"{head} {old['seconds'] * 1e3:10.1f} {new['seconds'] * 1e3:10.1f} "
            f"{ratio_text(new['seconds'], old['seconds']):>8} {megabytes(old.get('peak')):>8} "
            f"{megabytes(new.get('peak')):>8} {ratio_text(new.get('peak'), old.get('peak')):>8}")
    if new.get("size") and new.get("peak") is not None and old.get("peak") is not None:
        line += f"  {old['peak'] / new['size']:6.1f} {new['peak'] / new['size']:6.1f} B/B"
    if marks:
        line += "  << " + ", ".join(marks)
    return line


def compare(builds, text, list_only):
    old_list, new_list = rows_on(builds[0]), rows_on(builds[1])
    old_rows, new_rows = dict(map(tuple, old_list["rows"])), dict(map(tuple, new_list["rows"]))
    names = [name for name in new_rows] + [name for name in old_rows if name not in new_rows]
    names = [name for name in names if text in name]
    print(f"OLD = {old_list['module']}\nNEW = {new_list['module']}")
    for side, listed in (("OLD", old_list), ("NEW", new_list)):
        for group in listed["failed"]:
            print(f"rows not made on {side}: {group}")
    if list_only:
        for name in names:
            only = "" if name in old_rows and name in new_rows else (" (NEW only)" if name in new_rows else
                                                                     " (OLD only)")
            print(f"{name}  (n={new_rows.get(name, old_rows.get(name))}){only}")
        return
    print(f"each row at 4n, each build in a process of its own; CPU time is the best of up to five runs, peak the "
          f"resident memory one run adds; marked where NEW / OLD >= {RATIO} (time over {TIME_FLOOR * 1e3:g} ms, "
          f"peak over {PEAK_FLOOR / 2**20:g} MB)")
    print(f"{'entry point: shape':86} {'4n':>6} {'OLD ms':>10} {'NEW ms':>10} {'time':>8} {'OLD MB':>8} "
          f"{'NEW MB':>8} {'peak':>8}  per input byte OLD NEW")
    listed = {"slower": [], "larger": [], "faster": [], "smaller": [], "failed": []}
    for turn, name in enumerate(names):
        n = new_rows.get(name, old_rows.get(name))
        if name not in old_rows or name not in new_rows:
            side = "OLD" if name not in old_rows else "NEW"
            print(f"{name:86} {4 * n:>6} not on {side}", flush=True)
            listed["failed"].append(f"{name} (not on {side})")
            continue
        old, new = measured_both(builds, name, turn)
        marks = flagged(old, new)
        print(row_line(name, n, old, new, marks), flush=True)
        if "error" in old or "error" in new:
            listed["failed"].append(name)
        for mark in marks:
            figures = (f"{old['seconds'] * 1e3:.1f} ms -> {new['seconds'] * 1e3:.1f} ms "
                       f"({ratio_text(new['seconds'], old['seconds'])})" if mark in ("slower", "faster") else
                       f"{megabytes(old['peak'])} MB -> {megabytes(new['peak'])} MB "
                       f"({ratio_text(new['peak'], old['peak'])})")
            listed[mark].append(f"{name}: {figures}")
    for mark in ("slower", "larger", "faster", "smaller", "failed"):
        what = "failed or missing on a build" if mark == "failed" else f"{mark} in NEW by {RATIO}x or more"
        print(f"\n{what}: {len(listed[mark])}")
        for entry in listed[mark]:
            print(f"  {entry}")


# ------------------------------------------------------------------ main

def arguments():
    parser = argparse.ArgumentParser(
        description="Times each entry point at n and 4n of the input shape that stresses it and prints the "
                    "growth beside a plain Python reference's; given two build/python folders OLD NEW, times "
                    "each row at 4n on both and prints the ratios.")
    parser.add_argument("args", nargs="*", metavar="[OLD NEW] [filter]",
                        help="two build/python folders to compare (optional), then a text: run only the rows "
                             "whose name holds it")
    parser.add_argument("--list", action="store_true", help="print the rows' names and stop")
    parser.add_argument("--worker", metavar="ROW", help=argparse.SUPPRESS)
    parser.add_argument("--worker-list", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    rest = args.args
    args.builds = None
    if len(rest) >= 2 and os.path.isdir(rest[0]) and os.path.isdir(rest[1]):
        args.builds, rest = rest[:2], rest[2:]
    if len(rest) > 1:
        parser.error("at most one filter text (after the two build folders, if any)")
    args.filter = rest[0] if rest else ""
    return args


def main():
    args = arguments()
    if args.worker_list:
        worker_list()
        return
    if args.worker is not None:
        worker_measure(args.worker)
        return
    if args.builds is not None:
        compare(args.builds, args.filter, args.list)
        return
    if mq is None:
        sys.exit("marrowquill is not importable: set PYTHONPATH to a build/python folder, or name two of them")
    rows = [row for group in row_groups() for row in group()]
    if args.list:
        for name, n, *_ in rows:
            print(f"{name}  (n={n})")
        return
    prepare()
    print(f"{'entry point: shape':78} {'n':>6} {'ours n':>10} {'ours 4n':>10} {'growth':>7} {'reference':>9} "
          f"{'ours/ref':>8} {'peak at 4n per input byte':>10}")
    over = []
    for name, n, make, run, reference, *sized in rows:
        if args.filter not in name:
            continue
        small, large = make(n), make(4 * n)
        memory = ""
        if sized:
            added, size = peak_added(run, large), sized[0](large)
            if added is not None and size:
                per_byte = added / size
                memory = f" {per_byte:7.1f} B/B ({added / 2**20:.0f} MB for {size / 2**20:.1f} MB)"
                if per_byte > MEMORY_LIMIT:
                    memory += " <<"
                    over.append(f"{name} (memory)")
        try:
            t_small, t_large = growth_of(run, small, large)
        except Exception as error:  # a row that cannot run is named, not hidden
            print(f"{name:78} {n:>6} failed: {type(error).__name__}: {str(error)[:60]}", flush=True)
            continue
        growth = t_large / max(t_small, 1e-6)
        ref = ratio = ""
        if reference is not None:
            r_small, r_large = growth_of(reference, small, large)
            ref_growth = r_large / max(r_small, 1e-6)
            ref = f"{ref_growth:8.2f}x"
            ratio = f"{growth / ref_growth:7.2f}x"
        mark = " <<" if growth > LIMIT else ""
        print(f"{name:78} {n:>6} {t_small * 1e3:8.1f}ms {t_large * 1e3:8.1f}ms {growth:6.2f}x {ref:>9} {ratio:>8}"
              f"{mark}{memory}", flush=True)
        if growth > LIMIT:
            over.append(name)
    print(f"{len(over)} row(s) over x{LIMIT}" + (": " + "; ".join(over) if over else ""))


if __name__ == "__main__":
    main()
