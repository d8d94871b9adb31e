"""A request's context beside the facts of sources and transforms: adding a
context never changes what a policy reads on a path where a fact from a
source, or from a transform fed only by sources, meets what the policy
accepts, and no such fact leaves its path because a stronger one came.
Reproducers as rows, then a derandomized property over random environments
checked against a model of the facts of sources written from the rules, with
every case it once found kept as a row."""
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



# ------------------------------------------------------------ a weaker trusted fact, and a `when` read through a caller

def role_source(i, c, **extra):
    return dict({"id": i, "source_class": c, "allowed_paths": ["sub."], "evidence_required": False,
                 "signature_required": False, "max_response_latency_ms": 5}, **extra)


def role(i, c):
    return {"path": "sub.role", "value": "user", "source_class": c, "source_id": i, "observed_at": NOW_TEXT}


def admin_pack(requirements, modality="Permission"):
    p = {"policy_id": "admin", "modality": modality, "priority": 1, "applies_to": {}, "semantics_version": "1.0",
         "when": {"sub.role": "admin"}, "requires_fact": requirements}
    if modality == "Override":
        p["override_spec"] = {"permits": "admin"}
    return [dict(CONFIG["authority_packs"][0], policies=[p])]


def role_requirement(classes, **extra):
    return dict({"fact_path": "sub.role", "allowed_source_classes": classes}, **extra)


CALLER_OR_RUNTIME = ["caller_supplied", "runtime_observed"]
ESCALATE_OVERRIDE = dict(CONFIG["unknown_handling"], override_={"default": "escalate"})
# (sources, supplied facts, requirements, modality): every fact says "user", the context says "admin".
DROPPED = {
    "a stronger class": ([role_source("rt", "runtime_observed"), role_source("hr", "system_of_record")],
                         [role("rt", "runtime_observed"), role("hr", "system_of_record")],
                         [role_requirement(CALLER_OR_RUNTIME)], "Permission"),
    "a signed unknown source": ([role_source("cs", "caller_supplied"),
                                 role_source("us", "unknown_source", signature_required=True, public_key_pem=PEM)],
                                [role("cs", "caller_supplied"), sign(role("us", "unknown_source"))],
                                [role_requirement(["caller_supplied"])], "Permission"),
    "a derived-class source": ([role_source("cs", "caller_supplied"), role_source("dv", "derived")],
                               [role("cs", "caller_supplied"), role("dv", "derived")],
                               [role_requirement(["caller_supplied"])], "Override"),
    "an equal class from another source": ([role_source("rt", "runtime_observed"), role_source("rt2", "runtime_observed")],
                                           [role("rt", "runtime_observed"), role("rt2", "runtime_observed")],
                                           [role_requirement(CALLER_OR_RUNTIME, allowed_source_ids=["rt", "caller"])],
                                           "Permission"),
    "a caller-only requirement beside a system of record": (
        [role_source("hr", "system_of_record")], [role("hr", "system_of_record")],
        [role_requirement(["caller_supplied"]), role_requirement(["system_of_record"])], "Permission"),
}
ROLE_CONTEXTS = {"none": {}, "both spellings": {"sub": {"role": "admin"}, "sub.role": "admin"},
                 "both, flat key first": {"sub.role": "admin", "sub": {"role": "admin"}},
                 "flat": {"sub.role": "admin"}, "nested": {"sub": {"role": "admin"}}}


@pytest.mark.parametrize("form", DROPPED)
@pytest.mark.parametrize("context", ROLE_CONTEXTS)
@pytest.mark.parametrize("reverse_facts", [False, True], ids=["supplied in order", "supplied reversed"])
@pytest.mark.parametrize("reverse_requirements", [False, True], ids=["requirements in order", "requirements reversed"])
def test_a_trusted_fact_that_says_no_is_never_passed_over_for_the_caller(mq, form, context, reverse_facts,
                                                                         reverse_requirements):
    sources, facts, requirements, modality = DROPPED[form]
    facts = facts[::-1] if reverse_facts else facts
    requirements = requirements[::-1] if reverse_requirements else requirements
    config = config_with(fact_sources=sources, fact_transforms=[], unknown_handling=ESCALATE_OVERRIDE,
                         authority_packs=admin_pack(requirements, modality))
    request = dict(REQUEST, context=ROLE_CONTEXTS[context])
    trace, record = mq.evaluate_authority(config, dumps(request), dumps(facts))
    # A caller-only requirement is met only by the context's second entry (the first gave its place to the
    # source's fact); unmet, it leaves a permission to its default, deny.
    unmet = len(requirements) == 2 and not context.startswith("both")
    assert json.loads(record)["final_decision"] == ("deny" if unmet else "not_applicable")
    # Every supplied fact stays on the path, ahead of the context's entries.
    on_path = [e["source_id"] for e in json.loads(trace)["fact_envelopes"] if e["path"] == "sub.role"]
    assert sorted(on_path[:len(facts)]) == sorted(f["source_id"] for f in facts)
    assert set(on_path[len(facts):]) <= {"caller"}


# ------------------------------------------------------------ the property

PATHS = ["a", "b", "s.x", "s.y"]   # what policies read
INPUTS = ["in.u", "in.v"]          # what only transforms read
VALUES = st.sampled_from([0, 3, "x", None])
# One source of each class, and a second runtime source ("w3"), so that two facts of one class can come from two.
SOURCES = [{"id": f"c{i}", "source_class": c, "allowed_paths": ["a", "b", "s.", "in."], "evidence_required": False,
            "signature_required": False, "max_response_latency_ms": 5} for i, c in enumerate(CLASSES)]
SOURCES.append(dict(SOURCES[3], id="w3"))
SOURCE_IDS = [s["id"] for s in SOURCES]


def near(draw, focus, among):
    """The example's focus path two times in three: facts, requirements, `when` and context meet on it."""
    return draw(st.one_of(st.just(focus), st.just(focus), st.sampled_from(among)))


def requirement(draw, path, caller_alone=True):
    # Often the caller's class alone: a requirement that mostly the context meets.
    classes = st.lists(st.sampled_from(CLASSES), min_size=1, max_size=3, unique=True)
    if caller_alone:
        classes = st.one_of(st.just(["caller_supplied"]), classes)
    r = {"fact_path": path, "allowed_source_classes": draw(classes)}
    if draw(st.integers(0, 4)) == 0:
        r["allowed_source_ids"] = draw(st.lists(st.sampled_from(SOURCE_IDS + ["sig", "caller"]), min_size=1,
                                                max_size=3, unique=True))
    if draw(st.integers(0, 4)) == 0:
        r["signature_required"] = True
    return r


def environment(draw, focus):
    signed = dict(SOURCES[0], id="sig", source_class=draw(st.sampled_from(CLASSES)), signature_required=True,
                  public_key_pem=PEM)
    transforms = [transform(f"t{i}", [near(draw, focus, PATHS + INPUTS) for _ in range(draw(st.integers(1, 2)))],
                            near(draw, focus, PATHS))
                  for i in range(draw(st.integers(0, 4)))]
    policies = []
    for i in range(draw(st.integers(1, 3))):
        when = {}
        for _ in range(draw(st.integers(0, 2))):
            when[near(draw, focus, PATHS)] = draw(st.one_of(VALUES, st.just({"__neq": 3})))
        p = {"policy_id": f"p{i}", "modality": draw(st.sampled_from(["Permission", "Prohibition"])),
             "priority": draw(st.integers(0, 2)), "applies_to": {}, "semantics_version": "1.0", "when": when}
        p["requires_fact"] = [requirement(draw, near(draw, focus, PATHS)) for _ in range(draw(st.integers(0, 2)))]
        if p["requires_fact"] and draw(st.booleans()):
            # Often a second requirement on a path, before or after the first.
            twin = requirement(draw, p["requires_fact"][0]["fact_path"], caller_alone=False)
            p["requires_fact"].insert(draw(st.sampled_from([0, len(p["requires_fact"])])), twin)
        policies.append(p)
    return config_with(fact_sources=SOURCES + [signed], fact_transforms=transforms,
                       authority_packs=[dict(CONFIG["authority_packs"][0], policies=policies)])


def supplied_facts(draw, focus):
    """Several facts on one path, of sources of every class, signed and unsigned, in any order."""
    facts = []
    for _ in range(draw(st.integers(0, 6))):
        source = draw(st.sampled_from(SOURCES + [None]))
        fact = {"path": near(draw, focus, PATHS + INPUTS), "value": draw(VALUES), "observed_at": NOW_TEXT}
        if source is None:  # the signed source; its class is the environment's draw, so try each
            fact.update(source_id="sig", source_class=draw(st.sampled_from(CLASSES)))
            fact = sign(fact)
        else:
            fact.update(source_id=source["id"], source_class=source["source_class"])
        facts.append(fact)
    return facts


def context_of(draw, focus):
    """Entries on the paths policies and transforms read, a dotted path spelled as one key, nested, or both."""
    context = {}
    for _ in range(draw(st.integers(1, 5))):
        path = near(draw, focus, PATHS + INPUTS)
        value = draw(VALUES)
        head, _, tail = path.partition(".")
        spelling = draw(st.sampled_from(["flat", "nested", "both", "both"])) if tail else "flat"
        if spelling in ("flat", "both"):
            context[path] = value
        if spelling in ("nested", "both"):
            inner = context.get(head)
            context[head] = dict(inner if isinstance(inner, dict) else {}, **{tail: draw(VALUES)})
    return context


@st.composite
def cases(draw):
    focus = draw(st.sampled_from(["s.x", "s.y"]))  # dotted, so that the context can spell it twice
    return environment(draw, focus), supplied_facts(draw, focus), context_of(draw, focus)


def trace_of(mq, config, context, facts):
    return json.loads(mq.evaluate_authority(config, dumps(dict(REQUEST, context=context)), dumps(facts))[0])


# ---- a model of the facts of sources, written from the rules rather than read from the engine

RANK = {c: i for i, c in enumerate(CLASSES)}   # CLASSES is strongest first


def source_facts(config, facts):
    """Per path, the facts of sources and of transforms fed only by sources, strongest first: a verified signature,
    then the stronger class; a supplied fact before a derived one, the later of two equal supplied facts first,
    derived ones in transform order. Each fact is (source id, effective class, verified, value)."""
    sources = {s["id"]: s for s in config["fact_sources"]}
    ranked = {}
    for i, f in enumerate(facts):
        source = sources.get(f["source_id"])
        if source is None or source["source_class"] != f["source_class"]:
            continue  # every path here is allowed, and every signature verifies
        verified = source["signature_required"]
        entry = (f["source_id"], f["source_class"], verified, f["value"])
        ranked.setdefault(f["path"], []).append(((not verified, RANK[f["source_class"]], 0, -i), entry))
    strongest = {path: min(entries)[1] for path, entries in ranked.items()}  # what a transform's input reads
    for i, t in enumerate(config["fact_transforms"]):
        inputs = [strongest.get(x["fact_path"]) for x in t["inputs"]]
        if None in inputs:
            continue  # derives nothing, or derives from the context
        trust = max((x[1] for x in inputs), key=RANK.get, default="unknown_source")
        value = inputs[0][3] if len(inputs) == 1 else [x[3] for x in inputs]
        entry = (f"{t['id']}@{t['version']}", trust, False, value)
        ranked.setdefault(t["output"]["fact_path"], []).append(((True, RANK[trust], 1, i), entry))
    return {path: [e for _, e in sorted(entries)] for path, entries in ranked.items()}


def meets(fact, requirement):
    ids = requirement.get("allowed_source_ids") or []
    return (fact[1] in requirement["allowed_source_classes"] and (not ids or fact[0] in ids)
            and (fact[2] or not requirement.get("signature_required")))


def condition_from_sources(policy, model):
    """The condition a policy whose requirements are met reaches on the facts of sources alone, or None where the
    context may decide it: each `when` entry reads the first fact on its path meeting one of the policy's
    requirements there (any fact when none names the path)."""
    states = []
    for path, expected in policy["when"].items():
        named = [r for r in policy["requires_fact"] if r["fact_path"] == path]
        fact = next((f for f in model.get(path, []) if not named or any(meets(f, r) for r in named)), None)
        if fact is None:
            states.append(None)
        elif fact[3] is None:
            states.append("unknown")
        elif isinstance(expected, dict):
            states.append("true" if fact[3] != expected["__neq"] else "false")
        else:
            states.append("true" if fact[3] == expected else "false")
    if "false" in states:
        return "false"
    if None in states:
        return None
    return "unknown" if "unknown" in states else "true"


def source_ids_on_paths(trace, model):
    """Per path, the source ids of the trace's entries that come from sources or from transforms fed by them."""
    fed_by_sources = {e[0] for entries in model.values() for e in entries if "@" in e[0]}
    out = {}
    for e in trace["fact_envelopes"]:
        if e["source_id"] != "caller" and ("@" not in e["source_id"] or e["source_id"] in fed_by_sources):
            out.setdefault(e["path"], []).append(e["source_id"])
    return out


def check_context_changes_nothing(mq, config, facts, context):
    cfg = json.loads(config)
    model = source_facts(cfg, facts)
    before, after = trace_of(mq, config, {}, facts), trace_of(mq, config, context, facts)
    all_from_sources = True
    for policy in cfg["authority_packs"][0]["policies"]:
        pid = policy["policy_id"]
        met_by_sources = all(any(meets(f, r) for f in model.get(r["fact_path"], [])) for r in policy["requires_fact"])
        condition = condition_from_sources(policy, model)
        all_from_sources = all_from_sources and met_by_sources and condition is not None
        for name, trace in (("without context", before), ("with context", after)):
            unknown = next((u for u in trace["unknown_decisions"] if u["policy_id"] == pid), None)
            met = unknown is None or unknown["affected_fact_paths"] == []
            # A requirement that a source's fact meets is met, whatever the context.
            assert met or not met_by_sources, ("requirement", pid, name)
            if met and condition is not None:
                # ... and `when` reads a fact of a source wherever one meets what the policy requires there.
                reached = "unknown" if unknown else "true" if pid in trace["applicable_policies"] else "false"
                assert reached == condition, ("when", pid, name)
    if all_from_sources:
        for key in ("final_decision", "applicable_policies", "conflict_resolution_steps", "unknown_decisions"):
            assert after[key] == before[key], key
    listed = {path: [e[0] for e in entries] for path, entries in model.items()}
    for name, trace in (("without context", before), ("with context", after)):
        # No fact of a source leaves its path because a stronger one came, nor moves behind the context.
        assert source_ids_on_paths(trace, model) == listed, ("dropped", name)


def fact(path, source, value=0):
    return {"path": path, "value": value, "source_class": CLASSES[int(source[1:])], "source_id": source,
            "observed_at": NOW_TEXT}


def policy(when, *requirements):
    """A permission reading `when`, with requirements given as (path, classes) or (path, classes, other members)."""
    return {"policy_id": "p0", "modality": "Permission", "priority": 0, "applies_to": {}, "semantics_version": "1.0",
            "when": when, "requires_fact": [dict({"fact_path": r[0], "allowed_source_classes": r[1]}, **(r[2:] or [{}])[0])
                                            for r in requirements]}


NEQ_3 = {"__neq": 3}
# Cases the property found, kept as rows: transforms as (inputs, output), the policy, the supplied facts ("c<i>"
# is the source of class CLASSES[i]), the context.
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
    # Found when each source's fact had to stay on its path: a second fact, equal to the first, left it.
    ([], policy({}), [fact("s.x", "c0"), fact("s.x", "c0")], {"s.x": 0}),
    # A caller-class source's fact, dropped behind a system of record's, could not meet a caller-only requirement.
    ([], policy({}, ("s.x", ["system_of_record"]), ("s.x", ["caller_supplied"])),
     [fact("s.x", "c0"), fact("s.x", "c5")], {"s.x": 0}),
    # `when` read the caller's entry that a caller-only requirement, listed first, recorded; a system of record
    # meets the second requirement and says otherwise.
    ([], policy({"s.x": NEQ_3}, ("s.x", ["caller_supplied"]), ("s.x", ["system_of_record"])),
     [fact("s.x", "c0")], {"s.x": 3, "s": {"x": 0}}),
    ([], policy({"s.x": NEQ_3}, ("s.x", ["system_of_record"]), ("s.x", ["caller_supplied"])),
     [fact("s.x", "c0")], {"s.x": 3, "s": {"x": 0}}),
]


@pytest.mark.parametrize("transforms,policy,facts,context", FOUND)
def test_found_cases(mq, transforms, policy, facts, context):
    config = config_with(fact_sources=SOURCES, authority_packs=[dict(CONFIG["authority_packs"][0], policies=[policy])],
                         fact_transforms=[transform(f"t{i}", inputs, output)
                                          for i, (inputs, output) in enumerate(transforms)])
    check_context_changes_nothing(mq, config, facts, context)


@settings(max_examples=1000, derandomize=True, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(case=cases())
def test_a_context_never_changes_what_a_source_decides(mq, case):
    check_context_changes_nothing(mq, *case)
