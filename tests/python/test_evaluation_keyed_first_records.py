"""An exactly-one keyed decision reads a value's first records first, as the
walk expands them, once the key engine took a value by classes: an
expansion error among them is the answer, and two true literals answer
false where the records hold nothing a later record could fail to expand
on. The walk reads every record, so a record past the first ones that fails
to expand (a text where an ordering meets a number, an item's own conjunct
that fails, a value side that is no number) still decides; a second true
past the first records leaves the decision to the key engine. Every answer
is the expansion's, errors and which comes first included, in both logics
and either record order, for each quantifier."""
import pytest

from key_graphs import MISSING, aggregation, q, records_graph
from test_binding_calls import load_test_hooks
from test_evaluation import NOT, lit, mem, policy
from test_evaluation import op as binary
from test_evaluation_differential import outcome

FIRST = "FirstRecords"


@pytest.fixture(scope="module")
def hooks():
    return load_test_hooks()


def other_key():
    return binary("NotEqual", mem("flow", "k"), mem("e", "k"))


# (label, the item's condition): a key test beside orderings with the item
# on either side (their errors name the side), an equality (which never
# fails), a conjunct on the item alone and one on the flow alone.
CONDITIONS = [
    ("other key or both orderings",
     binary("Or", other_key(), binary("And", binary("GreaterThanOrEqual", mem("e", "level"), mem("flow", "level")),
                                      binary("LessThanOrEqual", mem("flow", "level"), mem("e", "w"))))),
    ("other key or equal level", binary("Or", other_key(), binary("Equal", mem("e", "level"), mem("flow", "level")))),
    ("other key or an item's own ordering",
     binary("Or", other_key(), binary("And", binary("GreaterThan", mem("e", "w"), lit(0)),
                                      binary("GreaterThanOrEqual", mem("e", "level"), mem("flow", "level"))))),
    ("not the key, or the flow's own ordering",
     binary("Or", NOT(binary("Equal", mem("e", "k"), mem("flow", "k"))),
            binary("And", binary("GreaterThan", mem("flow", "level"), lit(0)),
                   binary("LessThan", mem("flow", "level"), mem("e", "level"))))),
]


def entities(n=30):
    return [{"k": "abcd"[i % 4], "level": i % 3, "w": i % 11 + 0.25 if i % 7 != 5 else MISSING} for i in range(n)]


def put(at, **members):
    def change(records):
        for name, value in members.items():
            records[at][name] = value
        return records
    return change


def nulls_first(records):
    for r in records[:10]:
        r["level"] = None
    return records


def one_other_key(at, second):
    def change(records):
        for i, r in enumerate(records):
            r["k"] = "b" if i in (at, second) else "a"
        return records
    return change


# (label, how the entities differ from the plain ones): failures past the
# first records, among them (two, whose order the expansion keeps), trues
# past them.
VARIANTS = [
    ("plain", lambda r: r),
    ("text level past the first records", put(9, level="L")),
    ("text level last", put(29, level="L")),
    ("text weight past the first records", put(12, w="W")),
    ("a list level past the first records", put(17, level=[1])),
    ("text weight then text level among the first", lambda r: put(3, level="L")(put(1, w="W")(r))),
    ("text level then text weight among the first", lambda r: put(1, level="L")(put(3, w="W")(r))),
    ("null levels first, numbers after", nulls_first),
    ("a null level first", put(0, level=None)),
    ("a second other key past the first records", one_other_key(2, 11)),
    ("two other keys among the first", one_other_key(0, 3)),
]

# Flows: (k, level). Each graph holds first one of key b and level 2,
# which the key engine decides, taking a group by its classes (its records
# built, and the first records worth reading), then one of these, decided
# by the first records where they answer. Where a record fails for the
# first flow, the evaluation ends there.
FLOWS = [("a", 1), ("a", 0.5), ("a", 5), ("zz", 1), (None, 1), (MISSING, 2), ("a", "t"), ("a", None)]


def graph(records, order, k, level):
    flows = [(0, 1, 2.0, {"k": "b", "level": 2}), (0, 1, 2.0, {"k": k, "level": level})]
    return records_graph(records[::order], flows)


def counted(quantifier, condition, count):
    """How many flows the quantifier holds for is `count`: one of 0..2 is
    satisfied, and each flow's answer changes which."""
    return policy(binary("Equal", aggregation("Count", "flows", q(quantifier, "e", "entities", condition)),
                         lit(count)))


def test_the_first_records_answer_as_the_reference(hooks):
    settled = {}
    for label, condition in CONDITIONS:
        for quantifier in ("ExistsUnique", "Exists", "ForAll"):
            texts = [counted(quantifier, condition, count) for count in range(3)]
            for variant, change in VARIANTS:
                for order in (1, -1):
                    for k, level in FLOWS:
                        g = graph(change(entities()), order, k, level)
                        for three_valued in (False, True):
                            g.set_evaluation_mode(three_valued)
                            for text in texts:
                                answer = outcome(lambda: g.evaluate_policy(text))
                                assert answer == outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)), \
                                    (label, quantifier, variant, order, k, level, three_valued, text)
                        ran = [why for why, way in hooks.evaluation_trace(g, texts[0])["routes"]
                               if way == FIRST and why.startswith("Keyed e by its first records")]
                        assert not ran or quantifier == "ExistsUnique", (label, quantifier, variant)
                        settled[label, quantifier, variant, order, k, level] = bool(ran)
    # Where the first records answer and where they leave it to the key
    # engine, records in place: (condition, entities, flow, answered).
    both, own = CONDITIONS[0][0], CONDITIONS[2][0]
    expected = [
        (both, "plain", ("a", 1), True),  # two true, nothing could fail
        (own, "plain", ("a", 1), True),
        (both, "plain", ("a", "t"), True),  # the value's text meets the first number
        (both, "a null level first", ("a", "t"), True),  # by the first error: the weight's
        (own, "null levels first, numbers after", ("a", "t"), False),  # nulls fold to no true, no error
        (both, "a second other key past the first records", ("a", 5), False),
        (both, "two other keys among the first", ("a", 5), True),
    ]
    for label, variant, (k, level), answered in expected:
        assert settled[label, "ExistsUnique", variant, 1, k, level] == answered, (label, variant, k, level)


def test_the_plan_names_the_first_records_only_for_exactly_one(hooks):
    condition = CONDITIONS[0][1]
    g = graph(entities(), 1, "a", 1)
    for quantifier in ("ExistsUnique", "Exists", "ForAll"):
        routes = hooks.evaluation_trace(g, counted(quantifier, condition, 0))["routes"]
        firsts = [why for why, way in routes if way == FIRST]
        if quantifier == "ExistsUnique":
            # The plan's choice and, the records built by the first flow,
            # the decision that ran for the others.
            assert len(firsts) == 2 and firsts[0].startswith("Quantifier e keyed"), routes
        else:
            assert firsts == [], routes
