"""A request's context beside the facts of sources and transforms: adding a
context never changes what a policy reads on a path where a fact from a
source, or from a transform fed only by sources, meets what the policy
accepts. Reproducers as rows, then a derandomized property over random
environments, with every case it once found kept as a row."""
import json

import pytest
from hypothesis import HealthCheck, example, given, settings, strategies as st

from test_authority import CONFIG, NOW_TEXT, PEM, REQUEST, config_with, dumps, sign

CLASSES = ["system_of_record", "attested", "manual_approval", "runtime_observed", "derived", "caller_supplied",
           "unknown_source"]
PURE = CONFIG["fact_transforms"][0]["purity"]
HR = CONFIG["fact_sources"][0]
RT = {"id": "rt", "source_class": "runtime_observed", "allowed_paths": ["sub."], "evidence_required": False,
      "signature_required": False, "max_response_latency_ms": 5}
GRADE_3 = {"path": "employee.grade", "value": 3, "source_class": "system_of_record", "source_id": "hr",
           "observed_at": NOW_TEXT}
SUB_7 = {"path": "sub.level", "value": 7, "source_class": "runtime_observed", "source_id": "rt",
         "observed_at": NOW_TEXT}


def transform(i, inputs, output):
    return {"id": i, "version": "1", "hash": "th", "inputs": [{"fact_path": a, "source_classes": []} for a in inputs],
            "output": {"fact_path": output}, "purity": PURE, "determinism_tests": []}


def deny_or_ok(path, requirement):
    deny = {"policy_id": "deny", "modality": "Prohibition", "priority": 10, "applies_to": {}, "when": {path: 3},
            "semantics_version": "1.0"}
    if requirement is not None:
        deny["requires_fact"] = [{"fact_path": path, "allowed_source_classes": requirement}]
    ok = {"policy_id": "ok", "modality": "Permission", "priority": 1, "applies_to": {}, "semantics_version": "1.0"}
    return [dict(CONFIG["authority_packs"][0], policies=[deny, ok])]


def decide(mq, config, context, facts):
    request = dict(REQUEST, context=context)
    return json.loads(mq.evaluate_authority(config, dumps(request), dumps(facts))[1])["final_decision"]


FROM_CONTEXT = transform("fromctx", ["x"], "level")
FROM_GRADE = transform("lvl", ["employee.grade"], "level")
REQUIREMENTS = pytest.mark.parametrize("requirement", [None, ["caller_supplied", "system_of_record"]],
                                       ids=["no requirement", "caller or system of record"])


# A transform fed by the context ranks below one fed by a system of record, listed before it or after.
@REQUIREMENTS
@pytest.mark.parametrize("transforms", [[FROM_CONTEXT, FROM_GRADE], [FROM_GRADE, FROM_CONTEXT]],
                         ids=["context-fed first", "context-fed last"])
@pytest.mark.parametrize("context", [{}, {"x": 0}, {"x": 0, "level": 0}])
def test_a_context_fed_transform_never_shadows_a_source_fed_one(mq, requirement, transforms, context):
    config = config_with(fact_sources=[HR], fact_transforms=transforms,
                         authority_packs=deny_or_ok("level", requirement))
    assert decide(mq, config, context, [GRADE_3]) == "deny"


# Two context entries on one path, a supplied fact at its head that the requirement does not accept, and a
# derived fact that it does: the derived fact is read, however the context spells the path.
@REQUIREMENTS
@pytest.mark.parametrize("context", [{}, {"sub.level": 0}, {"sub": {"level": 0}, "sub.level": 0},
                                     {"sub": {"level": 0}, "sub.level": 0, "employee": {"grade": 0}}])
@pytest.mark.parametrize("supplied", [[GRADE_3, SUB_7], [SUB_7, GRADE_3]], ids=["grade first", "grade last"])
def test_every_context_entry_stands_behind_the_facts_of_sources(mq, requirement, context, supplied):
    config = config_with(fact_sources=[HR, RT], fact_transforms=[transform("lvl", ["employee.grade"], "sub.level")],
                         authority_packs=deny_or_ok("sub.level", requirement))
    assert decide(mq, config, context, supplied) == "deny"


# ------------------------------------------------------------ the property

PATHS = ["a", "b", "s.x", "s.y"]   # what policies read
INPUTS = ["in.u", "in.v"]          # what only transforms read
VALUES = st.sampled_from([0, 3, "x", None])
SOURCES = [{"id": f"c{i}", "source_class": c, "allowed_paths": ["a", "b", "s.", "in."], "evidence_required": False,
            "signature_required": False, "max_response_latency_ms": 5} for i, c in enumerate(CLASSES)]


@st.composite
def environments(draw):
    signed = dict(SOURCES[0], id="sig", source_class=draw(st.sampled_from(CLASSES)), signature_required=True,
                  public_key_pem=PEM)
    transforms = [transform(f"t{i}", draw(st.lists(st.sampled_from(PATHS + INPUTS), min_size=1, max_size=2)),
                            draw(st.sampled_from(PATHS)))
                  for i in range(draw(st.integers(0, 4)))]
    policies = []
    for i in range(draw(st.integers(1, 3))):
        p = {"policy_id": f"p{i}", "modality": draw(st.sampled_from(["Permission", "Prohibition"])),
             "priority": draw(st.integers(0, 2)), "applies_to": {}, "semantics_version": "1.0",
             "when": draw(st.dictionaries(st.sampled_from(PATHS), st.one_of(VALUES, st.just({"__neq": 3})),
                                          max_size=2))}
        p["requires_fact"] = [{"fact_path": draw(st.sampled_from(PATHS)),
                               "allowed_source_classes": draw(st.lists(st.sampled_from(CLASSES), min_size=1,
                                                                       max_size=3, unique=True))}
                              for _ in range(draw(st.integers(0, 2)))]
        policies.append(p)
    return config_with(fact_sources=SOURCES + [signed], fact_transforms=transforms,
                       authority_packs=[dict(CONFIG["authority_packs"][0], policies=policies)])


@st.composite
def supplied_facts(draw):
    facts = []
    for _ in range(draw(st.integers(0, 6))):
        source = draw(st.sampled_from(SOURCES + [None]))
        fact = {"path": draw(st.sampled_from(PATHS + INPUTS)), "value": draw(VALUES), "observed_at": NOW_TEXT}
        if source is None:  # the signed source; its class is the environment's draw, so try each
            fact.update(source_id="sig", source_class=draw(st.sampled_from(CLASSES)))
            fact = sign(fact)
        else:
            fact.update(source_id=source["id"], source_class=source["source_class"])
        facts.append(fact)
    return facts


@st.composite
def contexts(draw):
    """Entries on the paths policies and transforms read, a dotted path spelled as one key, nested, or both."""
    context = {}
    for path in draw(st.lists(st.sampled_from(PATHS + INPUTS), min_size=1, max_size=5)):
        value = draw(VALUES)
        head, _, tail = path.partition(".")
        spelling = draw(st.sampled_from(["flat", "nested", "both"])) if tail else "flat"
        if spelling in ("flat", "both"):
            context[path] = value
        if spelling in ("nested", "both"):
            inner = context.get(head)
            context[head] = dict(inner if isinstance(inner, dict) else {}, **{tail: draw(VALUES)})
    return context


def trace_of(mq, config, context, facts):
    return json.loads(mq.evaluate_authority(config, dumps(dict(REQUEST, context=context)), dumps(facts))[0])


def entries(trace):
    """(path, source id, effective class) of each trusted fact, in list order."""
    trust = {f"{l['transform_id']}@{l['transform_version']}": l["effective_trust"]
             for l in trace["derived_fact_lineage"]}
    return [(e["path"], e["source_id"], trust.get(e["source_id"], e["source_class"])
             if e["source_class"] == "derived" else e["source_class"]) for e in trace["fact_envelopes"]]


def first(facts, path, accepts=None):
    return next((f for f in facts if f[0] == path and (accepts is None or f[2] in accepts)), None)


def unknown_of(trace, policy_id):
    return next((u for u in trace["unknown_decisions"] if u["policy_id"] == policy_id), None)


def check_context_changes_nothing(mq, config, facts, context):
    before, after = trace_of(mq, config, {}, facts), trace_of(mq, config, context, facts)
    sourced, seen = entries(before), entries(after)
    # Without a context every trusted fact comes from a source or a transform fed by sources.
    all_read_alike = True
    for policy in json.loads(config)["authority_packs"][0]["policies"]:
        required = {r["fact_path"]: r["allowed_source_classes"] for r in policy["requires_fact"]}
        reads = [(r["fact_path"], r["allowed_source_classes"]) for r in policy["requires_fact"]]
        reads += [(path, None) for path in policy["when"] if path not in required]
        if any(first(sourced, path, accepts) is None for path, accepts in reads):
            all_read_alike = False  # the context may decide here
            continue
        for path, accepts in reads:
            assert first(seen, path, accepts) == first(sourced, path, accepts), (policy["policy_id"], path)
        pid = policy["policy_id"]
        assert (pid in after["applicable_policies"]) == (pid in before["applicable_policies"]), pid
        assert unknown_of(after, pid) == unknown_of(before, pid), pid
    if all_read_alike:
        for key in ("final_decision", "applicable_policies", "conflict_resolution_steps"):
            assert after[key] == before[key], key


def fact(path, source, value=0):
    return {"path": path, "value": value, "source_class": CLASSES[int(source[1:])], "source_id": source,
            "observed_at": NOW_TEXT}


def policy(when, requirement=None):
    """A permission reading `when`, and requiring its first path from the classes `requirement` names."""
    return {"policy_id": "p0", "modality": "Permission", "priority": 0, "applies_to": {}, "semantics_version": "1.0",
            "when": when, "requires_fact": [] if requirement is None else
            [{"fact_path": requirement[0], "allowed_source_classes": requirement[1]}]}


NEQ_3 = {"__neq": 3}
# Cases the property found before the context's facts stood behind, kept as rows: transforms as
# (inputs, output), the policy, the supplied facts ("c<i>" is the source of class CLASSES[i]), the context.
FOUND = [
    # A source of unknown class did not replace the context's entry, as it ranks below the caller's class.
    ([], policy({}, ("a", ["system_of_record", "unknown_source"])), [fact("a", "c6"), fact("b", "c0")], {"a": 0}),
    ([], policy({"a": NEQ_3}), [fact("a", "c6"), fact("b", "c0")], {"a": 0}),
    # A transform fed by the context displaced a caller-class source's fact, ranking as "derived".
    ([(["a"], "b")], policy({"b": NEQ_3}), [fact("b", "c5")], {"a": 0}),
    ([(["in.v"], "a"), (["a"], "a")], policy({"a": NEQ_3}), [fact("a", "c5")], {"in.v": 0}),
    # ... and came first where a requirement accepts only the caller's class, which a source-fed fact meets.
    ([(["a"], "a"), (["b"], "a")], policy({}, ("a", ["caller_supplied"])), [fact("b", "c5")], {"a": 0}),
    # A transform fed by the context, listed first, shadowed one fed by a system of record.
    ([(["b"], "b"), (["a"], "b")], policy({"b": NEQ_3}), [fact("a", "c0")], {"b": 0}),
    # Two context entries behind a supplied head that the requirement refuses, and a derived fact it accepts.
    ([(["b"], "s.x")], policy({"s.x": 3}, ("s.x", ["caller_supplied", "attested"])),
     [fact("b", "c1", 3), fact("s.x", "c0")], {"s": {"x": 0}, "s.x": 0}),
    # A transform without inputs ranks as an unknown source, yet comes before one fed by the context.
    ([(["in.u"], "a"), ([], "a")], policy({"a": []}), [], {"in.u": 0}),
]


@pytest.mark.parametrize("transforms,policy,facts,context", FOUND)
def test_found_cases(mq, transforms, policy, facts, context):
    config = config_with(fact_sources=SOURCES, authority_packs=[dict(CONFIG["authority_packs"][0], policies=[policy])],
                         fact_transforms=[transform(f"t{i}", inputs, output)
                                          for i, (inputs, output) in enumerate(transforms)])
    check_context_changes_nothing(mq, config, facts, context)


@settings(max_examples=400, derandomize=True, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(config=environments(), facts=supplied_facts(), context=contexts())
def test_a_context_never_changes_what_a_source_decides(mq, config, facts, context):
    check_context_changes_nothing(mq, config, facts, context)
