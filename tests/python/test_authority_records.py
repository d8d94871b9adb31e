"""The authority record readers, driven through the test hook: damaged
documents either read or fail with a positioned ValueError, never crash."""
import json
import pathlib
import re

import pytest
from hypothesis import given, settings, strategies as st

from test_binding_calls import load_test_hooks

DATA = pathlib.Path(__file__).parent / "data"
CONFIG = (DATA / "authority_config.json").read_text()
REQUEST = json.dumps({
    "request_id": "r1", "actor": {"id": "u", "role": "admin", "groups": ["g"]}, "operation": "read",
    "resource": {"id": "d1", "type": "doc", "owner": {"id": "u"}}, "context": {"a": {"b": 1}, "c": [1, 2]},
    "requested_at": "2024-01-01T02:00:00.250+02:00", "metadata": {"tenant": "t"},
})
FACTS = json.dumps([
    {"path": "employee.grade", "value": 7, "source_class": "system_of_record", "source_id": "hr",
     "observed_at": "2024-01-01T00:00:00Z", "expires_at": "2030-01-01T00:00:00-05:00", "confidence": 0.9},
    ["clearance", {"level": "high"}, "attested", "att", "2024-01-01T00:00:00Z", None, "ev", "c2ln", 1, None],
])
POSITIONED = re.compile(r" at line \d+ column \d+$")


@pytest.fixture(scope="module")
def t():
    return load_test_hooks()


def test_valid_documents_read(t):
    assert t.read_authority("config", CONFIG) == 1
    assert t.read_authority("request", REQUEST) == 1
    assert t.read_authority("facts", FACTS) == 2
    pack = json.dumps(json.loads(CONFIG)["authority_packs"][0])
    assert t.read_authority("pack", pack) == 1


@pytest.mark.parametrize("kind,text,message", [
    ("config", "", "EOF while parsing a value at line 1 column 0"),
    ("request", "{\n  \"request_id\": 5}", "invalid type: integer `5`, expected a string at line 2 column 17"),
    ("facts", "{}", "invalid type: map, expected a sequence at line 1 column 0"),
    ("pack", "[]", "invalid length 0, expected struct AuthorityPack with 11 elements"),
])
def test_failures_carry_the_bare_reading_message(t, kind, text, message):
    with pytest.raises(ValueError) as e:
        t.read_authority(kind, text)
    assert str(e.value) == message


def check(t, kind, text):
    try:
        t.read_authority(kind, text)
    except ValueError as e:
        assert POSITIONED.search(str(e)), str(e)


DOCUMENTS = [("config", CONFIG), ("request", REQUEST), ("facts", FACTS)]


@settings(max_examples=300, deadline=None)
@given(which=st.sampled_from(DOCUMENTS), cut=st.integers(min_value=0, max_value=10_000))
def test_truncations_read_or_fail_with_a_position(t, which, cut):
    kind, text = which
    check(t, kind, text[: cut % (len(text) + 1)])


@settings(max_examples=500, deadline=None)
@given(which=st.sampled_from(DOCUMENTS),
       edits=st.lists(st.tuples(st.integers(min_value=0, max_value=10_000), st.integers(min_value=0, max_value=255)),
                      min_size=1, max_size=4))
def test_byte_mutations_read_or_fail_with_a_position(t, which, edits):
    kind, text = which
    data = bytearray(text.encode())
    for at, byte in edits:
        data[at % len(data)] = byte
    check(t, kind, data.decode("utf-8", errors="replace"))
