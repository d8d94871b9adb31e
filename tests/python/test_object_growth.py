"""An object read from a source or a document is built from members in the
order the input gives them, then sorted once: a member inserted among
sorted ones would move every later member, and n keys in descending order
would move n^2/2 of them. The members written into objects' storage are
counted at n and 4n keys for each place of the language and of CALM that
reads an object; keys come descending, ascending and shuffled. The answers
are held too: members in byte order of their keys, of a repeated key the
one that always won, a repeated annotation refused with its message."""
import json
import random

import pytest

from test_binding_calls import load_test_hooks

N = 1500


def keys(n, order):
    names = [f"k{i:06d}" for i in range(n)]
    if order == "descending":
        names.reverse()
    elif order == "shuffled":
        random.Random(n).shuffle(names)
    return names


# Each place that reads an object, as a source of n members in the given
# key order.
def tool_config(names):
    return 'tool "t" version "1" @config {' + ", ".join(f'"{k}": {i}' for i, k in enumerate(names)) + "}\n"


def tool_annotations(names):
    return 'tool "t" version "1"\n' + "".join(f"  @{k} {i}\n" for i, k in enumerate(names))


def flow_annotations(names):
    return ('entity "A"\nentity "B"\nresource "R" units\nflow "R" ' + " ".join(f'@{k} "v{i}"' for i, k in
                                                                                enumerate(names)) +
            ' from "A" to "B" quantity 1\n')


def mapping_fields(names):
    return ('entity "W"\nMapping "m" for calm {\n  Entity "W" -> node { ' +
            ", ".join(f'{k}: "v{i}"' for i, k in enumerate(names)) + " }\n}\n")


def mapping_meta(names):
    return ('entity "W"\nMapping "m" for calm {\n  Entity "W" -> node { metadata: {' +
            ", ".join(f'"{k}": "v{i}"' for i, k in enumerate(names)) + "} }\n}\n")


def projection_props(names):
    return ('entity "W"\nProjection "p" for proto {\n  Entity "W" { props: { ' +
            ", ".join(f'"{k}" -> "v{i}"' for i, k in enumerate(names)) + " } }\n}\n")


def projection_fields(names):
    return ('entity "W"\nProjection "p" for proto {\n  Entity "W" { ' +
            ", ".join(f'{k}: "v{i}"' for i, k in enumerate(names)) + " }\n}\n")


SOURCES = {
    "@config object": tool_config,
    "annotations": tool_annotations,
    "flow annotations": flow_annotations,
    "mapping rule fields": mapping_fields,
    "mapping meta": mapping_meta,
    "projection props": projection_props,
    "projection fields": projection_fields,
}

ENTRY_POINTS = {
    "Graph.parse": lambda mq, text: mq.Graph.parse(text),
    "format_source": lambda mq, text: mq.format_source(text),
    "check_format": lambda mq, text: mq.check_format(text),
    "parse_to_ast_json": lambda mq, text: mq.Graph.parse_to_ast_json(text),
}


def calm_document(names):
    node = {"unique-id": "n0", "node-type": "actor", "name": "N0", "metadata": {k: i for i, k in enumerate(names)}}
    return json.dumps({"metadata": {"qel:exported": True, "qel:version": "0.17.0"}, "nodes": [node],
                       "relationships": []})


def refused_calm_document(names):
    # The same node, refused after its metadata is read: the relationship
    # names a node that is not there.
    document = json.loads(calm_document(names))
    document["relationships"] = [{"unique-id": "r0", "relationship-type": "association",
                                  "parties": {"source": "n0", "destination": "missing"}}]
    return json.dumps(document)


def import_calm(mq, text):
    try:
        return mq.Graph.import_calm(text)
    except ValueError as error:
        return str(error)


@pytest.fixture(scope="module")
def hooks():
    return load_test_hooks()


def moved_at_n_and_4n(hooks, run):
    small = hooks.members_moved(lambda: run(N))
    large = hooks.members_moved(lambda: run(4 * N))
    assert small >= N
    return small, large


@pytest.mark.parametrize("order", ["descending", "ascending", "shuffled"])
@pytest.mark.parametrize("entry", ENTRY_POINTS)
@pytest.mark.parametrize("place", SOURCES)
def test_a_source_object_is_sorted_once(mq, hooks, place, entry, order):
    make, run = SOURCES[place], ENTRY_POINTS[entry]
    small, large = moved_at_n_and_4n(hooks, lambda n: run(mq, make(keys(n, order))))
    assert large <= 4.5 * small, (place, entry, order, small, large)


@pytest.mark.parametrize("order", ["descending", "ascending", "shuffled"])
@pytest.mark.parametrize("document", [calm_document, refused_calm_document])
def test_calm_metadata_is_sorted_once(mq, hooks, document, order):
    small, large = moved_at_n_and_4n(hooks, lambda n: import_calm(mq, document(keys(n, order))))
    assert large <= 4.5 * small, (document.__name__, order, small, large)


# ---------------------------------------------------------------- answers

def calm_attributes(mq, members):
    # Written by hand so that a key may repeat.
    metadata = "{" + ", ".join(f"{json.dumps(k)}: {json.dumps(v)}" for k, v in members) + "}"
    node = {"unique-id": "n0", "node-type": "actor", "name": "N0", "metadata": "METADATA"}
    text = json.dumps({"metadata": {"qel:exported": True, "qel:version": "0.17.0"}, "nodes": [node],
                       "relationships": []}).replace('"METADATA"', metadata)
    entity = mq.Graph.import_calm(text).all_entities()[0]
    return entity.get_attribute("v")


# Keys that byte order and a naive order disagree on: a prefix, upper case
# before lower, non-ASCII after ASCII, repeated keys in any place.
MEMBERS = [("b", 1), ("a", 2), ("ab", 3), ("B", 4), ("é", 5), ("a", 6), ("", 7), ("b", 8), ("z", 9)]


def last_wins(members):
    out = {}
    for k, v in members:
        out[k] = v
    return sorted(out.items(), key=lambda kv: kv[0].encode())


@pytest.mark.parametrize("seed", range(4))
def test_calm_metadata_keeps_the_last_of_a_key(mq, seed):
    members = MEMBERS + [("qel:attributes", {"v": 1}), ("qel:attributes", {"v": 2}), ("qel:attributes", {"v": 3})]
    random.Random(seed).shuffle(members)
    last = [v for k, v in members if k == "qel:attributes"][-1]
    assert calm_attributes(mq, members) == last["v"]


@pytest.mark.parametrize("seed", range(4))
def test_a_config_object_keeps_byte_order_and_the_last_of_a_key(mq, seed):
    members = MEMBERS[:]
    random.Random(seed).shuffle(members)
    text = 'tool "t" version "1" @config {' + ", ".join(f"{json.dumps(k, ensure_ascii=False)}: {v}" for k, v in members) + "}\n"
    formatted = mq.format_source(text)
    expected = "{" + ",".join(f"{json.dumps(k, ensure_ascii=False)}:{float(v)}" for k, v in last_wins(members)) + "}"
    assert formatted == f'Tool "t" version "1"\n    @config {expected}\n'
    assert mq.format_source(formatted) == formatted


@pytest.mark.parametrize("seed", range(4))
def test_projection_props_keep_byte_order_and_the_last_of_a_key(mq, seed):
    members = [(k, f"v{v}") for k, v in MEMBERS]
    random.Random(seed).shuffle(members)
    text = ('Projection "p" for proto { Entity "W" { label: "L", props: { ' +
            ", ".join(f"{json.dumps(k, ensure_ascii=False)} -> {json.dumps(v)}" for k, v in members) + " } } }")
    props = ", ".join(f"{json.dumps(k, ensure_ascii=False)} -> {json.dumps(v)}" for k, v in last_wins(members))
    assert mq.format_source(text) == (
        'Projection "p" for protobuf {\n    Entity "W" { label: "L", props: { ' + props + " } }\n}\n")


def test_annotations_keep_byte_order_and_refuse_a_repeated_key(mq):
    text = 'tool "t" version "1"\n  @zeta 1\n  @alpha "x"\n  @Mid true\n'
    assert mq.format_source(text) == 'Tool "t" version "1"\n    @alpha "x"\n    @mid true\n    @zeta 1.0\n'
    # The first repeated key is named, before a later value's own error.
    with pytest.raises(ValueError) as refused:
        mq.format_source('tool "t" version "1"\n  @b 1\n  @a 2\n  @B 3\n  @a 4\n')
    assert "Duplicate annotation '@b' on the same declaration" in str(refused.value)


def test_flow_annotations_keep_byte_order_and_the_last_of_a_key(mq):
    graph = mq.Graph.parse('entity "A"\nentity "B"\nresource "R" units\n'
                           'flow "R" @zeta "1" @alpha "2" @zeta "3" @Beta "4" from "A" to "B" quantity 1\n')
    flow = graph.all_flows()[0]
    assert [flow.get_attribute(k) for k in ("alpha", "beta", "zeta")] == ["2", "4", "3"]


BAD = "9" * 80  # no decimal: its annotation's value is refused


def one_by_one(annotations):
    """The answer of reading annotations one at a time, in written order:
    a key met before is refused, else a refused value, else the members in
    byte order of their lower-cased keys."""
    seen = {}
    for key, value in annotations:
        key = key.lower()
        if key in seen:
            return f"Parse error: Grammar error: Duplicate annotation '@{key}' on the same declaration"
        if value == BAD:
            return f"Parse error: Invalid quantity: Invalid decimal: {BAD[:72]}"
        seen[key] = value
    return sorted(seen.items(), key=lambda kv: kv[0].encode())


@pytest.mark.parametrize("seed", range(60))
def test_annotations_answer_as_read_one_by_one(mq, seed):
    rng = random.Random(seed)
    annotations = [(rng.choice(["a", "A", "b", "zz", "Zz", "m"]) + rng.choice(["", "1"]),
                    BAD if rng.random() < 0.08 else str(rng.randrange(100)))
                   for _ in range(rng.randrange(1, 9))]
    source = 'tool "t" version "1"\n' + "".join(f"  @{k} {v}\n" for k, v in annotations)
    want = one_by_one(annotations)
    try:
        got = mq.format_source(source)
    except ValueError as error:
        got = str(error)[:len(want) if isinstance(want, str) else None]
    if isinstance(want, str):
        assert got == want
    else:
        assert got == 'Tool "t" version "1"\n' + "".join(f"    @{k} {float(v)}\n" for k, v in want)
