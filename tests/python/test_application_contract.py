"""Graph.resolve_application_contract_json: the document, its hashes, its
failures and what no input may do to the interpreter."""

import copy
import hashlib
import json
import pathlib
import unicodedata

import jsonschema
import pytest
from hypothesis import given, settings, strategies as st

DATA = pathlib.Path(__file__).parent / "data"

PACK_SET_HASH = "sha256:70e63b8dec0f599418b1bf365ad8e75122213dff12232cf196a7ca72e9b4e437"

TYPES = """@namespace "shop"
import * as lib from "./lib.qel"
role "Clerk"
record OrderKey { order_id: string }
record PlaceOrder { order_id: string  amount: int (min 1)  status: Status }
record OrderView { order_id: string  amount: int (min 1) }
enum Status { Open = "open", Closed = "closed" }
entity "Order" { key order_id: string  amount: int (min 1)  status: Status default "open"  weight: quantity<kg> optional }
unit "kg" of "Mass" factor 1 base "kg"
policy Positive per Constraint Obligation priority 1 as: input.amount > 0 and actor.role = role<Clerk>
"""

OPERATIONS = """operation Place {
  intent "Place an order"
  direction inbound
  actor Clerk
  access policy_governed by Positive at precondition fails with amount_invalid
  input PlaceOrder
  output OrderView
  state Order
  effect creates Order
  transaction single_aggregate
  failure amount_invalid for policy, input_validation "Amount must be positive"
  failure order_exists for concurrency_conflict, idempotency_conflict "Order exists"
  idempotency keyed_by order_id
  concurrency unique_key order_id
  evidence operation_trace
  lifecycle synchronous_request_response
}
operation Get {
  intent "Read an order"
  direction inbound
  actor anonymous
  access public
  input OrderKey
  output OrderView
  state Order
  effect reads Order
  transaction read_only
  failure not_found for missing_state "No such order"
  idempotency not_applicable(read_only, "pure read")
  concurrency read_snapshot
  evidence operation_trace
  lifecycle synchronous_request_response
}
"""

LIB = '@namespace "lib"\nexport entity "Thing"\nflow "X" from "A" to "B" quantity 5.0\n'

SOURCES = {"main.qel": TYPES + OPERATIONS, "lib.qel": LIB, "unused.qel": 'entity "Lonely"\n'}


def canonical(value):
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False)


def content_hash(value):
    return "sha256:" + hashlib.sha256(canonical(value).encode("utf-8")).hexdigest()


def resolve(mq, sources=SOURCES, entry="main.qel"):
    return mq.Graph.resolve_application_contract_json(entry, sources if isinstance(sources, str) else json.dumps(sources))


def document(mq, sources=SOURCES, entry="main.qel"):
    return json.loads(resolve(mq, sources, entry))


def failure(mq, sources, entry="main.qel"):
    with pytest.raises(ValueError) as info:
        resolve(mq, sources, entry)
    return json.loads(str(info.value))


def test_document_members_in_declared_order(mq):
    text = resolve(mq)
    assert text.startswith('{"schema_version":"marrowquill-application-contract/v1","producer":'
                           '{"name":"marrowquill-core","version":"0.17.0"},"inputs":{"source_set_hash":')
    assert " " not in text.replace("Place an order", "").replace("Read an order", "").replace(
        "Amount must be positive", "").replace("Order exists", "").replace("No such order", "").replace("pure read", "")
    doc = json.loads(text)
    assert list(doc) == ["schema_version", "producer", "inputs", "self_hash", "semantic_closure_hash", "contract"]
    assert list(doc["inputs"]) == ["source_set_hash", "semantic_pack_set_hash", "language_schema_version",
                                   "interpretation_version"]
    assert doc["inputs"]["language_schema_version"] == "marrowquill-ast/v3"
    assert doc["inputs"]["interpretation_version"] == "marrowquill-interpretation/v1"
    contract = doc["contract"]
    assert list(contract) == ["enums", "records", "entities", "operations"]
    assert [r["id"] for r in contract["records"]] == ["shop.record.OrderKey", "shop.record.OrderView",
                                                      "shop.record.PlaceOrder"]
    assert [o["id"] for o in contract["operations"]] == ["shop.operation.Get", "shop.operation.Place"]
    place = contract["operations"][1]
    assert list(place) == ["id", "name", "intent", "direction", "actor", "access", "input", "output", "state",
                           "effect", "transaction", "failures", "idempotency", "concurrency", "evidence", "lifecycle"]
    get = contract["operations"][0]
    assert get["actor"] == {"kind": "anonymous"} and get["access"] == {"kind": "public"}
    assert get["idempotency"] == {"kind": "not_applicable", "data": {"explanation": "pure read"}}
    assert place["access"]["data"]["bindings"][0]["enforcement_point"] == "precondition"
    assert text.endswith('"evidence":"operation_trace","lifecycle":"synchronous_request_response"}]}}')


def test_same_bytes_and_constant_pack_set(mq):
    assert resolve(mq) == resolve(mq)
    doc = document(mq)
    assert doc["inputs"]["semantic_pack_set_hash"] == PACK_SET_HASH
    assert content_hash({"schema_version": "marrowquill-semantic-pack-set/v1", "packs": []}) == PACK_SET_HASH
    empty = document(mq, {"main.qel": 'entity "A"\n'})
    assert empty["inputs"]["semantic_pack_set_hash"] == PACK_SET_HASH
    assert empty["contract"] == {"enums": [], "records": [], "entities": [], "operations": []}


def test_hashes_recomputed_in_python(mq):
    sources = dict(SOURCES, **{"cafe\u0301.qel": "// not imported\n"})
    doc = document(mq, sources)
    entries = sorted((unicodedata.normalize("NFC", k), v) for k, v in sources.items())
    assert doc["inputs"]["source_set_hash"] == content_hash({
        "schema_version": "marrowquill-source-set/v1",
        "sources": [{"logical_id": k, "source_utf8": v} for k, v in entries],
    })
    rest = dict(doc)
    del rest["self_hash"]
    assert doc["self_hash"] == content_hash(rest)


def test_layout_edits_and_unimported_modules_keep_the_meaning(mq):
    base = document(mq)
    variants = [
        dict(SOURCES, **{"main.qel": "// a comment\n" + TYPES + "\n\n" + OPERATIONS.replace("  intent", "    intent")}),
        dict(SOURCES, **{"unused.qel": 'entity "Lonely"\nentity "Other"\n'}),
        dict(SOURCES, **{"main.qel": TYPES + OPERATIONS + "// trailing\n"}),
    ]
    for sources in variants:
        doc = document(mq, sources)
        assert doc["semantic_closure_hash"] == base["semantic_closure_hash"]
        assert doc["inputs"]["source_set_hash"] != base["inputs"]["source_set_hash"]
        assert doc["self_hash"] != base["self_hash"]
    reordered = json.dumps(dict(reversed(list(SOURCES.items()))))
    assert resolve(mq, reordered) == resolve(mq)


def test_a_changed_meaning_moves_the_closure_hash(mq):
    base = document(mq)
    changed = document(mq, dict(SOURCES, **{"lib.qel": LIB.replace("quantity 5.0", "quantity 6")}))
    assert changed["semantic_closure_hash"] != base["semantic_closure_hash"]
    assert changed["contract"] == base["contract"]


def test_budget_diagnostics_only(mq):
    text = "{" + '"m.qel": "x",' * 200000  # over both budgets and not JSON
    diagnostics = failure(mq, text)
    assert [d["code"] for d in diagnostics] == ["APP015", "APP015"]
    assert diagnostics[0]["message"] == (f"sources_json is {len(text)} bytes, exceeds the 2097152-byte public "
                                         "boundary budget")
    assert all(d["slug"] == "artifact_schema_violation" and d["severity"] == "error" for d in diagnostics)
    assert diagnostics[0]["context"] == {"document_kind": "authored_source"}


def test_duplicate_record_field(mq):
    diagnostics = failure(mq, {"main.qel": 'entity "A"\n\nrecord R { a: int  a: string }\n'})
    assert diagnostics == [{
        "code": "APP004", "slug": "duplicate_field", "severity": "error", "message": "duplicate field 'a' in 'R'",
        "context": {"logical_module_id": "main.qel", "line": 3, "column": 1},
    }]
    assert '"context":{"logical_module_id":"main.qel","line":3,"column":1}' in json.dumps(
        diagnostics, separators=(",", ":"))


TOO_MANY_DIGITS = "default on field 'd' exceeds 28 significant decimal digits"
NOT_ITS_TYPE = "default on field 'd' does not satisfy its declared type"


# A number default is read from its digits as written, like the bounds: the
# float that the default's expression holds would round or lose them.
@pytest.mark.parametrize("field,default,expected", [
    ("decimal", "0.1234567890123456789", {"kind": "decimal", "data": "0.1234567890123456789"}),
    ("decimal", "1234567890123456789012345678", {"kind": "decimal", "data": "1234567890123456789012345678"}),
    ("decimal", "-99999999999999999999.00000001", {"kind": "decimal", "data": "-99999999999999999999.00000001"}),
    ("decimal", "2.50", {"kind": "decimal", "data": "2.5"}),
    ("decimal", "1.00000000000000000000000000001", TOO_MANY_DIGITS),
    ("decimal", "12345678901234567890123456789", TOO_MANY_DIGITS),
    ("decimal", "1.0000000000000000000000000000", TOO_MANY_DIGITS),
    ("decimal", "0.12345678901234567890123456789", TOO_MANY_DIGITS),
    ("decimal", "0.0000000000000000000000000001", {"kind": "decimal", "data": "0.0000000000000000000000000001"}),
    ("int", "9007199254740993", {"kind": "int", "data": 9007199254740993}),
    ("int", "-9223372036854775808", {"kind": "int", "data": -9223372036854775808}),
    ("int", "2.0", {"kind": "int", "data": 2}),
    ("int", "9223372036854775808", NOT_ITS_TYPE),
    ("int", "2.5", NOT_ITS_TYPE),
])
def test_number_defaults_keep_their_written_digits(mq, field, default, expected):
    source = f'@namespace "shop"\nentity "Shop" {{\n  key id: string\n  d: {field} default {default}\n}}\n'
    if isinstance(expected, str):
        assert [d["message"] for d in failure(mq, {"main.qel": source})] == [expected]
    else:
        assert document(mq, {"main.qel": source})["contract"]["entities"][0]["fields"][1]["default"] == expected


def test_broken_operations_in_two_modules_come_sorted(mq):
    broken = "operation {name} {{ intent \"x\" }}\n"
    sources = {
        "main.qel": 'import * as b from "./b.qel"\n\n' + broken.format(name="Second") + broken.format(name="First"),
        "b.qel": "\n\n\n" + broken.format(name="InB"),
    }
    diagnostics = failure(mq, sources)
    assert [(d["context"]["logical_module_id"], d["context"]["line"]) for d in diagnostics] == [
        ("b.qel", 4), ("main.qel", 3), ("main.qel", 4)]
    assert all(d["code"] == "APP001" for d in diagnostics)
    assert diagnostics[0]["message"].startswith("operation 'InB' is not generation-ready: missing direction clause; ")


def test_schema_consumer(mq):
    schema = json.loads((DATA / "application_contract.schema.json").read_text())
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    doc = document(mq)
    validator.validate(doc)
    assert doc["contract"]["entities"][0]["fields"][2]["default"] == {
        "kind": "enum", "data": {"symbol": "shop.enum.Status", "wire": "open"}}
    # The schema refuses what the document never holds.
    for path, value in [(("producer", "extra"), 1), (("contract", "operations", 0, "effect"), "deletes"),
                        (("contract", "operations", 1, "actor", "kind"), "robot")]:
        bad = copy.deepcopy(doc)
        target = bad
        for key in path[:-1]:
            target = target[key]
        target[path[-1]] = value
        assert not validator.is_valid(bad), path


@pytest.mark.parametrize("args,name", [
    ((b"main.qel", "{}"), "entry_logical_path"),
    (("main.qel", b"{}"), "sources_json"),
    ((None, "{}"), "entry_logical_path"),
    (("main.qel", {"main.qel": ""}), "sources_json"),
])
def test_arguments_must_be_str(mq, args, name):
    with pytest.raises(TypeError) as info:
        mq.Graph.resolve_application_contract_json(*args)
    assert f"while processing '{name}'" in info.value.__notes__


def test_docstring(mq):
    assert mq.Graph.resolve_application_contract_json.__text_signature__ == "(entry_logical_path, sources_json)"


def test_bad_inputs_give_an_array_or_a_document(mq):
    # A bound policy of 100,000 `or` terms: a left spine that deep.
    terms = " or ".join(["input.amount > 0"] * 100000)
    deep = TYPES.replace("as: input.amount > 0 and", "as: " + terms + " and")
    assert len(json.dumps({"main.qel": deep + OPERATIONS})) < 2097152
    assert document(mq, dict(SOURCES, **{"main.qel": deep + OPERATIONS}))["contract"]["operations"]

    cycle = failure(mq, {"main.qel": 'import * as b from "./b.qel"\n', "b.qel": 'import * as a from "./main.qel"\n'})
    assert cycle and all(d["code"] == "APP014" for d in cycle)

    chain = {f"m{i}.qel": f'import * as n from "./m{i + 1}.qel"\nentity "E{i}"\n' for i in range(255)}
    chain["m255.qel"] = 'entity "Last"\n'
    assert len(document(mq, chain, "m0.qel")["semantic_closure_hash"]) == 71

    for text in ["", "[]", "{", '{"main.qel": 1}', '{"main.qel": "operation"}', '{"../x.qel": ""}',
                 '{"main.qel": "\\ud800"}']:
        assert failure(mq, text)


# ---------------------------------------------------------------- properties

DECLARATIONS = [
    'entity "A"', 'entity "B" in sales', 'role "Clerk"', 'resource "Steel" kg', 'pattern "Sku" matches "^[A-Z]+$"',
    'flow "Steel" from "A" to "B" quantity 5', 'flow "Steel" from "A" to "B" quantity 5',
    'policy P per Constraint Obligation priority 2 as: x > 1 or actor = role<Clerk>',
    'record R { a: int  b: string optional }', 'enum E { One = "1", Two = "2" }',
    'relation "Rel" subject: "Clerk" predicate: "sells" object: "Clerk"',
]


def closure_hash(mq, sources):
    return document(mq, sources)["semantic_closure_hash"]


@settings(max_examples=40, deadline=None)
@given(order=st.permutations(list(range(len(DECLARATIONS)))),
       blanks=st.lists(st.sampled_from(["", "\n", "// note\n", "  \n"]), min_size=len(DECLARATIONS),
                       max_size=len(DECLARATIONS)),
       reverse_members=st.booleans())
def test_layout_never_moves_the_closure_hash(mq, order, blanks, reverse_members):
    def sources(decls):
        items = [("main.qel", '@namespace "p"\nimport * as o from "./other.qel"\n' + decls), ("other.qel", 'entity "O"\n')]
        return dict(reversed(items) if reverse_members else items)
    plain = "".join(d + "\n" for d in DECLARATIONS)
    shuffled = "".join(blanks[i] + DECLARATIONS[i] + "\n" for i in order)
    assert closure_hash(mq, sources(shuffled)) == closure_hash(mq, sources(plain))


@settings(max_examples=25, deadline=None)
@given(field=st.sampled_from(["a", "b"]), new_type=st.sampled_from(["decimal", "bool", "uuid", "timestamp",
                                                                    "list<int>", "E"]))
def test_a_field_type_change_always_moves_the_closure_hash(mq, field, new_type):
    base = 'enum E { One = "1" }\nrecord R { a: int  b: string }\n'
    changed = base.replace(f"{field}: {'int' if field == 'a' else 'string'}", f"{field}: {new_type}")
    assert changed != base
    assert closure_hash(mq, {"main.qel": changed}) != closure_hash(mq, {"main.qel": base})
