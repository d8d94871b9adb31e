"""A typed reference finds the instance it names by the key value's keyed
content hash, whatever the values: arrays, quantity objects, bools and
numbers below the sixth decimal (which a six-decimal rendering would file
alike) each cost their own slot. The candidates compared with a
reference's value, and the table probes, of a whole parse are counted at n
and 4n targets and references; a shared bucket walked by each reference
compares every target in it, and would multiply the count by 16. The answers are held exactly: equal
values meet as JSON equality has them, unequal ones dangle."""
import pytest

from test_binding_calls import load_test_hooks

N = 400
HEAD = 'Entity "T" { key id: string }\nEntity "R" { key id: string  t: ref<T> }\n'

# The key value of target i, and the value a reference to it holds.
SHAPES = {
    "texts": (lambda i: f'"k{i}"', lambda i: f'"k{i}"'),
    "arrays": (lambda i: f"[{i}]", lambda i: f"[{i}]"),
    "quantity objects": (lambda i: f'{i} "kg"', lambda i: f'{i} "kg"'),
    "numbers below the sixth decimal": (lambda i: f"0.{i + 1:015d}", lambda i: f"0.{i + 1:015d}"),
    # Every target false, every reference true: each one dangles, so a
    # shared bucket would be walked to its end.
    "bools": (lambda i: "false", lambda i: "true"),
}


def model(shape, n):
    target, reference = SHAPES[shape]
    return (HEAD + "".join(f'instance t{i} of "T" {{ id: {target(i)} }}\n' for i in range(n)) +
            "".join(f'instance r{i} of "R" {{ id: "r{i}", t: {reference(i)} }}\n' for i in range(n)))


def messages(mq, source):
    try:
        mq.Graph.parse(source)
    except Exception as error:  # the model's key values are refused
        return str(error)
    return ""


@pytest.fixture(scope="module")
def hooks():
    return load_test_hooks()


@pytest.mark.parametrize("shape", SHAPES)
def test_references_cost_their_own_slot(mq, hooks, shape):
    for count in (hooks.candidates_compared, hooks.table_probes):
        small = count(lambda: messages(mq, model(shape, N)))
        large = count(lambda: messages(mq, model(shape, 4 * N)))
        # A kind that looks nothing up compares no candidate at any size.
        assert small > 0 or count is hooks.candidates_compared, (shape, small)
        assert large <= 4.5 * small, (count.__name__, shape, small, large)


# Targets of every kind, and references that meet them as JSON equality
# has it or miss them (a number a digit apart below the sixth decimal, a
# quantity whose value is spelled otherwise, the other bool, a shorter
# array).
MIXED = HEAD + """instance t0 of "T" { id: 0.000000000001 }
instance t1 of "T" { id: [1, "a"] }
instance t2 of "T" { id: 5 "kg" }
instance t3 of "T" { id: true }
instance t4 of "T" { id: "s" }
instance t5 of "T" { id: 0.0 }
instance r0 of "R" { id: "r0", t: 0.0000000000010 }
instance r1 of "R" { id: "r1", t: 0.000000000002 }
instance r2 of "R" { id: "r2", t: [1, "a"] }
instance r3 of "R" { id: "r3", t: [1.0, "a"] }
instance r4 of "R" { id: "r4", t: 5 "kg" }
instance r5 of "R" { id: "r5", t: 5.0 "kg" }
instance r6 of "R" { id: "r6", t: true }
instance r7 of "R" { id: "r7", t: false }
instance r8 of "R" { id: "r8", t: "s" }
instance r9 of "R" { id: "r9", t: 0.0 }
instance r10 of "R" { id: "r10", t: 0 }
instance r11 of "R" { id: "r11", t: [1] }
"""
T_ID = "9f36eefa-f273-5e3c-899c-2d8b5f09463a"


def test_references_meet_equal_values_and_miss_the_rest(mq):
    wrong_type = [f"Entity instance 't{i}' field 'id' does not satisfy its string type" for i in (0, 1, 2, 3, 5)]
    dangling = [f"Entity instance '{name}' field 't' contains dangling typed reference {value} to entity {T_ID}"
                for name, value in [("r1", "2e-12"), ("r5", '{"unit":"kg","value":"5.0"}'), ("r7", "false"),
                                    ("r11", "[1.0]")]]
    assert messages(mq, MIXED) == "Parse error: Validation error: " + "; ".join(wrong_type + dangling)


@pytest.mark.parametrize("shape", ["arrays", "quantity objects", "numbers below the sixth decimal"])
def test_every_reference_of_the_growth_models_meets_its_target(mq, shape):
    wrong_type = [f"Entity instance 't{i}' field 'id' does not satisfy its string type" for i in range(50)]
    assert messages(mq, model(shape, 50)) == "Parse error: Validation error: " + "; ".join(wrong_type)
