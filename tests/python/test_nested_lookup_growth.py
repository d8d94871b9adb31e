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
