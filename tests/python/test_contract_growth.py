"""Each step of an application contract's build finds a contract by its
identifier through an index built once: the semantic closure's envelope of
every record, enum, operation and entity with a field body, and the input,
output and state an operation names. The candidates compared with a
wanted id, and the table probes, of a whole resolution are counted at n
and 4n declarations of each kind: a walk over every contract per
declaration compares each of them, and would multiply the count by 16."""
import json

import pytest

from test_binding_calls import load_test_hooks

N = 300


def records(n):
    return "".join(f"record R{i} {{ a: int }}\n" for i in range(n))


def enums(n):
    return "".join(f'enum S{i} {{ A = "a", B = "b" }}\n' for i in range(n))


def plain_entities(n):
    return "".join(f'entity "E{i}"\n' for i in range(n))


# Each entity names an enum of its own, each operation a role of its own:
# one named by all would be one hot key, whose place in its chain (which
# the process's hash key draws) would weigh on every lookup alike and swing
# the count by a whole factor.
def field_bodies(n):
    return "".join(f'entity "E{i}" {{ key id: string  a: int  s: S{i} }}\nenum S{i} {{ A = "a" }}\n'
                   for i in range(n))


def operations(n):
    out = []
    for i in range(n):
        out.append(f"""role "Clerk{i}"
record In{i} {{ id: string  amount: int }}
record View{i} {{ id: string  amount: int }}
entity "Item{i}" {{ key id: string  amount: int }}
operation Create{i} {{
  intent "Create item {i}"
  direction inbound
  actor Clerk{i}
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


# Each kind, and how many of its contracts the document lists.
KINDS = {
    "records": (records, lambda c, n: len(c["records"]) == n),
    "enums": (enums, lambda c, n: len(c["enums"]) == n),
    "entities without a body": (plain_entities, lambda c, n: c["entities"] == []),
    "entities with field bodies": (field_bodies, lambda c, n: len(c["entities"]) == n),
    "operations": (operations, lambda c, n: len(c["operations"]) == n and len(c["records"]) == 2 * n),
}


def resolve(mq, kind, n):
    make, lists = KINDS[kind]
    document = json.loads(mq.Graph.resolve_application_contract_json("main.qel", json.dumps({"main.qel": make(n)})))
    assert lists(document["contract"], n), kind


@pytest.fixture(scope="module")
def hooks():
    return load_test_hooks()


@pytest.mark.parametrize("kind", KINDS)
def test_each_contract_is_found_by_its_id(mq, hooks, kind):
    for count in (hooks.candidates_compared, hooks.table_probes):
        small = count(lambda: resolve(mq, kind, N))
        large = count(lambda: resolve(mq, kind, 4 * N))
        # A kind that looks nothing up compares no candidate at any size.
        assert small > 0 or count is hooks.candidates_compared, (kind, small)
        assert large <= 4.5 * small, (count.__name__, kind, small, large)
