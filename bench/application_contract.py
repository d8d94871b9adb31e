"""Graph.resolve_application_contract_json on a ~1.5 MB source map (64
modules of records, entities, operations and bound policies, one entry
module importing them all), beside the same job's last step done the
CPython way: json.loads of the returned document, json.dumps with sorted
keys and hashlib.sha256. Prints ms per call and the ratio."""

import hashlib
import json

import marrowquill as mq
from workloads.timing import best_of

MODULES = 64
BLOCKS = 21


def block(i: int, j: int) -> str:
    return f"""record In{j} {{ id: string  amount: int (min 1)  note: string optional }}
record View{j} {{ id: string  amount: int (min 1) }}
entity "Item{j}" {{ key id: string  amount: int (min 1)  note: string optional  label: string default "new" }}
policy Limit{j} per Constraint Obligation priority {j} @rationale "amounts stay positive" as: input.amount > 0 and input.amount < 1000000 and actor.role = role<Clerk>
operation Create{j} {{
  intent "Create item {j} of module {i}"
  direction inbound
  actor Clerk
  access policy_governed by Limit{j} at precondition fails with m{i}_{j}_limit
  input In{j}
  output View{j}
  state Item{j}
  effect creates Item{j}
  transaction single_aggregate
  failure m{i}_{j}_limit for policy, input_validation "The amount is outside the allowed range"
  failure m{i}_{j}_exists for concurrency_conflict, idempotency_conflict "The item exists already"
  idempotency keyed_by id
  concurrency unique_key id
  evidence operation_trace
  lifecycle synchronous_request_response
}}
// Item {j} of module {i}: created once per request key; the amount is checked before the write.
"""


def source_map() -> str:
    sources = {}
    for i in range(MODULES):
        text = f'@namespace "shop.m{i}"\nrole "Clerk"\n' + "".join(block(i, j) for j in range(BLOCKS))
        sources[f"mods/m{i:02d}.qel"] = text
    sources["main.qel"] = "".join(f'import * as m{i} from "./mods/m{i:02d}.qel"\n' for i in range(MODULES)) + \
        'entity "Root"\n'
    return json.dumps(sources)


def main() -> None:
    sources = source_map()
    document = mq.Graph.resolve_application_contract_json("main.qel", sources)

    def canonical_hash() -> str:
        value = json.loads(document)
        text = json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
        return "sha256:" + hashlib.sha256(text.encode()).hexdigest()

    ours = best_of(lambda: mq.Graph.resolve_application_contract_json("main.qel", sources), 5)
    reference = best_of(canonical_hash, 5)
    operations = len(json.loads(document)["contract"]["operations"])
    print(f"source map: {len(sources) / 1e6:.2f} MB, {MODULES + 1} modules, {operations} operations; "
          f"document {len(document) / 1e6:.2f} MB")
    print(f"{'resolve_application_contract_json':40s} {ours * 1e3:9.1f} ms")
    print(f"{'CPython loads+canonicalize+hash of doc':40s} {reference * 1e3:9.1f} ms")
    print(f"{'ratio (ours / reference)':40s} {ours / reference:9.2f}")


if __name__ == "__main__":
    main()
