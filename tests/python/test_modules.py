"""Graph.parse on the module road: files that declare typed entities."""

import json
import uuid

import pytest

TYPED = """@namespace "shop"
Dimension "Mass"
Unit "kg" of "Mass" factor 1 base "kg"
Unit "g" of "Mass" factor 0.001 base "kg"
Enum Tier { Gold = "gold", Basic = "basic" }
Entity "Customer" {
  key id: string
  tier: Tier
  weight: quantity<g> (min 1000) default 2500
  nickname: string optional (max_length 8)
}
Entity "Warehouse"
Instance alice of "Customer" { id: "c1", tier: "gold", weight: 1200 "g" }
"""


def concept_id(ns, name):
    return str(uuid.uuid5(uuid.NAMESPACE_DNS, f"{ns}::{name}"))


def test_typed_entity_gives_its_contract(mq):
    g = mq.Graph.parse(TYPED)
    assert g.entity_count() == 2
    cid = g.find_entity_by_name("Customer")
    assert cid == concept_id("shop", "Customer")
    text = g.entity_contract_json(cid)
    assert text == json.dumps(json.loads(text), separators=(",", ":"), ensure_ascii=False)
    contract = json.loads(text)
    assert list(contract) == ["concept_id", "name", "key_field", "fields"]
    assert contract["name"] == "Customer" and contract["key_field"] == "id"
    assert [f["name"] for f in contract["fields"]] == ["id", "tier", "weight", "nickname"]
    weight = contract["fields"][2]
    assert weight["field_type"] == {"kind": "quantity", "data": {"unit": concept_id("shop", "g")}}
    assert weight["default"] == {"kind": "quantity", "data": {"base_value": "2.5", "unit": concept_id("shop", "kg")}}
    assert contract["fields"][1]["field_type"] == {"kind": "enum", "data": {"symbol": "shop.enum.Tier"}}
    assert contract["fields"][3]["optional"] is True
    assert "default" not in contract["fields"][3]
    # A bodyless entity has no contract.
    assert g.entity_contract_json(g.find_entity_by_name("Warehouse")) is None


def test_without_namespace_the_module_road_uses_default(mq):
    g = mq.Graph.parse('export Entity "Order" { key id: uuid }\n')
    cid = g.find_entity_by_name("Order")
    assert cid == concept_id("default", "Order")
    assert json.loads(g.entity_contract_json(cid))["key_field"] == "id"


@pytest.mark.parametrize(
    "extra, message",
    [
        (
            'Instance bob of "Customer" { id: "c2", tier: "gold", weight: 1500 "g", colour: "red" }\n',
            "Entity instance 'bob' has unknown field 'colour' for typed entity 'Customer'",
        ),
        (
            'Instance bob of "Customer" { id: "c1", tier: "basic", weight: 1500 "g" }\n',
            "Entity key field 'id' must be unique for entity 'Customer': instances 'alice' and 'bob' both use \"c1\"",
        ),
    ],
)
def test_bad_instance_is_a_validation_error(mq, extra, message):
    with pytest.raises(ValueError) as err:
        mq.Graph.parse(TYPED + extra)
    assert str(err.value) == "Parse error: Validation error: " + message


def test_diagnostics_are_joined_in_order(mq):
    src = (
        'Entity "A" { id: string }\n'
        'Entity "B" { key id: int\n x: Nope }\n'
    )
    with pytest.raises(ValueError) as err:
        mq.Graph.parse(src)
    assert str(err.value) == (
        "Parse error: Validation error: entity 'A' has no key field; "
        "named type 'Nope' on field 'x' does not resolve in the symbol table; "
        "key field 'id' of entity 'B' must be uuid or string"
    )


def test_imports_resolve_on_the_module_road(mq):
    g = mq.Graph.parse('import { System } from "std"\nEntity "App" { key id: string }\n')
    names = [e.name for e in g.all_entities()]
    assert names == ["App", "System", "User", "Service"]

    with pytest.raises(ValueError) as err:
        mq.Graph.parse('import * as x from "./other.qel"\nEntity "App" { key id: string }\n')
    assert str(err.value) == (
        "Parse error: Validation error: import './other.qel' in 'main.qel' resolves to 'other.qel', "
        "which is not in sources_json"
    )
    with pytest.raises(ValueError) as err:
        mq.Graph.parse('import * as x from "./main.qel"\nEntity "App" { key id: string }\n')
    assert str(err.value) == "Parse error: Validation error: import cycle: main.qel -> main.qel"


def test_oversized_source_is_refused_only_on_the_module_road(mq):
    filler = "// " + "x" * 100 + "\n"
    body = filler * (2097152 // len(filler) + 1)
    plain = 'Entity "A"\n' + body
    assert mq.Graph.parse(plain).entity_count() == 1
    with pytest.raises(ValueError) as err:
        mq.Graph.parse('Entity "A" { key id: string }\n' + body)
    assert str(err.value).startswith("Parse error: Validation error: sources_json is ")
    assert str(err.value).endswith(" bytes, exceeds the 2097152-byte public boundary budget")


def test_module_road_positions_count_the_added_namespace_line(mq):
    with pytest.raises(ValueError) as err:
        mq.Graph.parse('Entity "A" { key id: string }\nEntity "A"\n')
    assert str(err.value) == (
        "Parse error: Validation error: distinct declarations share qualified ID 'default.entity.A' "
        "('main.qel' line 2 and 'main.qel' line 3)"
    )


def test_parse_argument_errors(mq):
    with pytest.raises(TypeError):
        mq.Graph.parse(5)
    with pytest.raises(TypeError):
        mq.Graph.parse()
    with pytest.raises(ValueError) as err:
        mq.Graph.parse("Entity {")
    assert str(err.value).startswith("Parse error: Syntax error at 1:")
