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
