"""Lookups that once walked a list per item of another list, each counted
at n and 4n items: the candidates compared (index lookups and the checks
that confirm them) stay within 4.5 times, where a walk per item would
multiply them by 16. The results are checked at both sizes."""
import json

import pytest

from test_binding_calls import load_test_hooks

N = 300


@pytest.fixture(scope="module")
def hooks():
    return load_test_hooks()


def counts(count, run, n=N):
    return count(lambda: run(n)), count(lambda: run(4 * n))


def assert_linear(count, run, n=N):
    small, large = counts(count, run, n)
    assert small > 0, small
    assert large <= 4.5 * small, (small, large)


# ------------------------------------------------ CALM listed associations

def owner_with_associations(mq, n):
    """One entity associated with n others (two of them twice): its CALM
    document lists every association on the owner and writes a relationship
    for each."""
    g = mq.Graph()
    owner = mq.Entity("Owner", "ns")
    g.add_entity(owner)
    targets = []
    for i in range(n):
        target = mq.Entity(f"T{i}", "ns")
        g.add_entity(target)
        targets.append(target.id)
    for target in targets + targets[:2]:
        g.add_association(owner.id, target, "association")
    return g.export_calm()


def test_calm_associations_are_matched_by_target(mq, hooks):
    def run(n):
        document = owner_with_associations(mq, n)
        imported = mq.Graph.import_calm(document)
        owner = imported.find_entity_by_name("Owner")
        listed = imported.get_entity(owner).get_attribute("associations")
        # Each relationship takes one listed association; none appends.
        assert len(listed) == n + 2
        assert all(item["type"] == "association" for item in listed)

    assert_linear(hooks.candidates_compared, run)


# --------------------------------------------------- named imports of a module

def named_imports(n):
    """A module of n exported records and one not exported, each imported
    by a statement of its own, and one name it does not declare; a second
    module, asked for names of the first's and its own."""
    lib = "".join(f"export record R{i} {{ a: int }}\n" for i in range(n)) + "record Hidden { a: int }\n"
    main = "".join(f'import {{ R{i} }} from "./lib.qel"\n' for i in range(n))
    main += 'import { Hidden } from "./lib.qel"\nimport { Missing } from "./lib.qel"\n'
    main += 'import { R0, Other } from "./other.qel"\nimport { Shown, Hidden } from "./other.qel"\n'
    other = "record Other { a: int }\nexport record Shown { a: int }\n"
    return json.dumps({"main.qel": main, "lib.qel": lib, "other.qel": other})


def test_named_imports_read_their_module_once(mq, hooks):
    def run(n):
        with pytest.raises(ValueError) as refused:
            mq.Graph.resolve_application_contract_json("main.qel", named_imports(n))
        messages = [d["message"] for d in json.loads(str(refused.value))]
        # In the order of the imports.
        assert messages == [
            "'Hidden' exists in 'lib.qel' but is not exported",
            "named import 'Missing' in 'main.qel' binds no declaration in 'lib.qel'",
            "named import 'R0' in 'main.qel' binds no declaration in 'other.qel'",
            "'Other' exists in 'other.qel' but is not exported",
            "named import 'Hidden' in 'main.qel' binds no declaration in 'other.qel'"], messages

    assert_linear(hooks.candidates_compared, run)


# ------------------------------------------- policy bindings of an operation

def governed_operation(n_bindings, n_fields, references):
    """One operation whose input and state have n_fields fields, bound to
    n_bindings policies, each with a failure code of its own; policy i reads
    `references(i)`. The last binding names a code no failure declares and
    the last policy a field no record has. The failures share one kind,
    which is refused once for each after the first."""
    fields = " ".join(f"f{i}: int" for i in range(n_fields))
    out = ['role "Clerk"\n', f"record In {{ id: string  {fields}  only_input: int }}\n",
           f"record View {{ id: string  {fields} }}\n", f'entity "Item" {{ key id: string  {fields}  only_state: int optional }}\n']
    out += [f"policy P{i} per Constraint Obligation priority 1 as: {references(i)}\n" for i in range(n_bindings)]
    out.append("policy Last per Constraint Obligation priority 1 as: "
               "input.only_input > state.only_state and input.nowhere > 0\n")
    bindings = ", ".join(f"P{i} at precondition fails with c{i}" for i in range(n_bindings))
    failures = "".join(f'  failure c{i} for policy "Refused {i}"\n' for i in range(n_bindings))
    out.append(f"""operation Create {{
  intent "Create an item"
  direction inbound
  actor Clerk
  access policy_governed by {bindings}, Last at precondition fails with undeclared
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


def refused_messages(mq, document):
    with pytest.raises(ValueError) as refused:
        mq.Graph.resolve_application_contract_json("main.qel", document)
    return [d["message"] for d in json.loads(str(refused.value))]


LAST_REFUSED = [
    "policy 'Last' bound by operation 'Create' is not evaluable: 'input.nowhere' does not resolve to a declared "
    "input field",
    "policy binding of operation 'Create' names undeclared failure code 'undeclared'",
]


@pytest.mark.parametrize("shape", ["bindings over many fields", "one policy reading every field"])
def test_bindings_look_fields_and_codes_up_by_name(mq, hooks, shape):
    def run(n):
        if shape == "bindings over many fields":
            document = governed_operation(n, n, lambda i: f"input.f{i} > 0 and state.f{n - 1 - i} > 0")
        else:
            every = " and ".join(f"input.f{i} > state.f{n - 1 - i}" for i in range(n))
            document = governed_operation(1, n, lambda i: every)
        shared = "failure kind Policy appears on more than one failure of operation 'Create'"
        shared_by = n - 1 if shape == "bindings over many fields" else 0
        assert refused_messages(mq, document) == [LAST_REFUSED[0]] + [shared] * shared_by + [LAST_REFUSED[1]]

    assert_linear(hooks.candidates_compared, run)
