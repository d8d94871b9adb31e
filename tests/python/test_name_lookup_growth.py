"""Patterns, resources and roles are found by name through indexes beside
the records, and an entity's bound roles are gathered once: a model with
n patterns, a policy that names the last resource or role under a
quantifier over n records, or an entity with n roles tested per record,
costs at most 4.5 times the table probes for 4 times the records. A lookup
that walked the records would compare every one of them per record (16
times the work). Names shared by several records resolve as the walk in
insertion order does: the first of a name, and for a pattern the first of
its name in the policy's namespace before the first in any other."""
import itertools
import json

import pytest

from test_binding_calls import load_test_hooks
from test_evaluation import forall as every
from test_evaluation import lit, mem, op, policy

N = 500


def patterns(n):
    """n patterns of their own regex, each matching every name x<digits>."""
    return "".join(f'pattern "P{i}" matches "^x[0-9]+$|^{i}$"\n' for i in range(n))


def flows(n, source="A"):
    return f'entity "{source}"\nentity "B"\nresource "Ore" kg\n' + "".join(
        f'flow "Ore" from "{source}" to "B" quantity {i + 1}\n' for i in range(n))


def evaluation(mq, source, expression, tags=None):
    """The graph of `source` (each flow given the tag `tags(i)`, when
    asked), and the evaluation of `expression` over it, to be counted."""
    graph = mq.Graph.parse(source)
    if tags:
        built = mq.Graph()
        for entity in graph.all_entities():
            built.add_entity(entity)
        for resource in graph.all_resources():
            built.add_resource(resource)
        for role in graph.all_roles():
            built.add_role(role)
        for i, flow in enumerate(graph.all_flows()):
            flow.set_attribute("tag", tags(i))
            built.add_flow(flow)
        graph = built
    text = policy(expression)
    return lambda: graph.evaluate_policy(text).is_satisfied


# Each row: what is counted, built for n records.
ROWS = {
    "parse n patterns": lambda mq, n: (lambda: mq.Graph.parse(patterns(n))),
    "import_calm n patterns": lambda mq, n: (
        lambda text: lambda: mq.Graph.import_calm(text))(mq.Graph.parse(patterns(n)).export_calm()),
    "matches the last of n patterns over n entities": lambda mq, n: evaluation(
        mq, patterns(n) + "".join(f'entity "x{i}"\n' for i in range(n)),
        every("e", "entities", op("Matches", mem("e", "name"), lit(f"P{n - 1}")))),
    "the last of n resources under a quantifier": lambda mq, n: evaluation(
        mq, flows(n) + "".join(f'resource "R{i}" kg\n' for i in range(n)),
        every("f", "flows", op("Equal", mem(f"R{n - 1}", "name"), lit(f"R{n - 1}")))),
    "a tag naming the last of n roles": lambda mq, n: evaluation(
        mq, flows(n) + "".join(f'role "Role{i}"\n' for i in range(n)),
        every("f", "flows", op("HasRole", mem("f", "tag"), lit(f"role{n - 1}"))),
        tags=lambda i: f"Role{n - 1}"),
    "an entity with n roles tested per record": lambda mq, n: evaluation(
        mq, flows(n, "E") + "".join(f'role "Role{i}"\nrole_binding "Role{i}" for "E"\n' for i in range(n)),
        every("f", "flows", op("HasRole", lit("E"), lit(f"ROLE{n - 1}")))),
    # n entities named "E" in n namespaces: each is found by its name, which
    # is the first's, and that one has the n roles.
    "entities named as one with n roles": lambda mq, n: evaluation(
        mq, 'entity "E"\n' + "".join(f'role "Role{i}"\nrole_binding "Role{i}" for "E"\n' for i in range(n)) +
        "".join(f'entity "E" in ns{i}\n' for i in range(n)),
        every("e", "entities", op("HasRole", {"Variable": "e"}, lit(f"Role{n - 1}")))),
}


@pytest.fixture(scope="module")
def hooks():
    return load_test_hooks()


@pytest.mark.parametrize("row", ROWS)
def test_lookups_by_name_grow_with_the_records(mq, hooks, row):
    small_run, large_run = ROWS[row](mq, N), ROWS[row](mq, 4 * N)
    if row.startswith(("matches", "the last", "a tag", "an entity", "entities")):
        assert small_run() is True and large_run() is True
    small, large = hooks.name_work(small_run), hooks.name_work(large_run)
    assert small > 0
    assert large <= 4.5 * small, (row, small, large)


# ------------------------------------------------- which duplicate wins

def answers(mq, graph, expressions, namespace="default"):
    if isinstance(graph, str):
        graph = mq.Graph.parse(graph)
    out = []
    for expression in expressions:
        try:
            out.append(graph.evaluate_policy(policy(expression, namespace=namespace)).is_satisfied)
        except ValueError as error:
            out.append(str(error))
    return out


def calm_patterns(declared):
    """A CALM document of patterns named "P", each (namespace, regex)."""
    nodes = [{"metadata": {"qel:primitive": "Pattern", "qel:regex": regex}, "name": "P", "namespace": ns,
              "node-type": "constraint", "unique-id": f"00000000-0000-4000-8000-{i:012d}"}
             for i, (ns, regex) in enumerate(declared)]
    return json.dumps({"metadata": {"qel:exported": True, "qel:version": "0.17.0"}, "nodes": nodes,
                       "relationships": []})


# Resources of one name in several namespaces, declared in every order:
# `R.id` reads the first declared, as find_resource_by_name finds it.
@pytest.mark.parametrize("order", list(itertools.permutations(["a", "b", "c"])))
def test_the_first_resource_of_a_name_answers(mq, order):
    graph = mq.Graph.parse("".join(f'resource "R" kg in {ns}\n' for ns in order))
    ids = [r.id for r in graph.all_resources() if r.name == "R"]
    assert answers(mq, graph, [op("Equal", mem("R", "id"), lit(str(i))) for i in ids]) == [True, False, False]
    assert graph.find_resource_by_name("R") == ids[0]


# Roles of one name in several namespaces: the first declared is found.
@pytest.mark.parametrize("order", list(itertools.permutations(["a", "b", "c"])))
def test_the_first_role_of_a_name_answers(mq, order):
    source = "".join(f'role "Clerk" in {ns}\n' for ns in order)
    graph = mq.Graph.parse(source)
    roles = [r for r in graph.all_roles() if r.name == "Clerk"]
    assert graph.find_role_by_name("Clerk") == roles[0].id
    assert answers(mq, source, [op("HasRole", lit("Clerk"), lit("CLERK")),
                                op("HasRole", lit("clerk"), lit("Clerk"))]) == [True, False]


# Patterns of one name in several namespaces, imported in every order: a
# policy of a namespace holding one uses it, any other the first imported;
# a name no pattern has is refused as before, and a second pattern of a
# name in its namespace too (its identifier is the first's).
@pytest.mark.parametrize("order", list(itertools.permutations([("a", "^a$"), ("b", "^b$"), ("c", "^c$")])))
@pytest.mark.parametrize("namespace", ["a", "b", "c", "default"])
def test_the_pattern_of_the_policys_namespace_wins_then_the_first(mq, order, namespace):
    graph = mq.Graph.import_calm(calm_patterns(order))
    expected = namespace if namespace != "default" else order[0][0]
    got = answers(mq, graph, [op("Matches", lit(text), lit("P")) for text in "abc"] +
                  [op("Matches", lit("a"), lit("Q"))], namespace)
    assert got[:3] == [text == expected for text in "abc"], (order, namespace, got)
    assert got[3] == f"Policy evaluation error: Pattern 'Q' not found in namespace '{namespace}'", got
    with pytest.raises(ValueError) as taken:
        mq.Graph.import_calm(calm_patterns(list(order) + [(order[1][0], "^z$")]))
    assert str(taken.value).startswith("Import error: Pattern with ID "), str(taken.value)
