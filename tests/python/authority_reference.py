"""A reference resolver written from the rules of candidate selection,
requirement tests, conditions, unknown handling and conflict resolution,
for unsigned facts and environments without transforms. Used by the
differential tests of test_authority.py."""
import datetime as dt
import unicodedata

RANK = {"Override": 5, "Prohibition": 4, "Obligation": 3, "Permission": 2}
WORD = {"allow": "Allow", "deny": "Deny", "escalate": "Escalate", "not_applicable": "NotApplicable", "reject": "Reject"}
OUTCOME = {"allow": "allowed", "deny": "denied", "escalate": "escalated", "not_applicable": "not_applicable",
           "reject": "rejected"}
DEFAULT_KEY = {"Permission": "permission", "Prohibition": "prohibition", "Obligation": "obligation",
               "Override": "override_"}


def parse_time(text):
    return dt.datetime.fromisoformat(text.replace("Z", "+00:00"))


def flatten(context):
    out = []
    if not isinstance(context, dict):
        return out
    stack = [(sorted(context.items(), key=lambda kv: kv[0].encode()), "")]
    while stack:
        items, prefix = stack[-1]
        if not items:
            stack.pop()
            continue
        key, value = items.pop(0)
        path = f"{prefix}.{key}" if prefix else key
        if isinstance(value, dict):
            stack.append((sorted(value.items(), key=lambda kv: kv[0].encode()), path))
            continue
        out.append({"path": path, "value": value, "source_class": "caller_supplied", "source_id": "caller",
                    "from_context": True})
    return out


def path_allowed(allowed, path):
    return (allowed == path or (allowed.endswith(".") and path.startswith(allowed))
            or path.startswith(allowed + "."))


def json_equal(a, b):
    # JSON equality: bool is not a number, numbers compare by value.
    if isinstance(a, bool) or isinstance(b, bool):
        return type(a) is type(b) and a == b
    if isinstance(a, (int, float)) and isinstance(b, (int, float)):
        return a == b
    if isinstance(a, dict) and isinstance(b, dict):
        return a.keys() == b.keys() and all(json_equal(a[k], b[k]) for k in a)
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(json_equal(x, y) for x, y in zip(a, b))
    return type(a) is type(b) and a == b


def judge(fact, sources, now):
    src = sources.get(fact["source_id"])
    if src is None:
        return "unregistered_source"
    if fact["source_class"] != src["source_class"]:
        return "source_class_mismatch"
    if not any(path_allowed(a, fact["path"]) for a in src["allowed_paths"]):
        return "path_not_allowed"
    if src["evidence_required"] and not has_evidence(fact):
        return "missing_evidence_ref"
    if src["signature_required"]:
        if fact.get("signature") is None:
            return "missing_signature"
        return f"invalid_signature: no public key configured for source '{src['id']}'"
    if fact.get("expires_at") is not None and parse_time(fact["expires_at"]) <= now:
        return "stale_fact"
    if parse_time(fact["observed_at"]) > now + dt.timedelta(minutes=5):
        return "future_fact"
    return "trusted"


# Default_Ignorable_Code_Point as Unicode derives it: Other_Default_Ignorable_Code_Point, format characters and
# variation selectors, less white space, the interlinear annotation and Egyptian format characters and the
# prepended concatenation marks, which are shown.
OTHER_IGNORABLE = [(0x034F, 0x034F), (0x115F, 0x1160), (0x17B4, 0x17B5), (0x2065, 0x2065), (0x3164, 0x3164),
                   (0xFFA0, 0xFFA0), (0xFFF0, 0xFFF8), (0xE0000, 0xE0000), (0xE0002, 0xE001F), (0xE0080, 0xE00FF),
                   (0xE01F0, 0xE0FFF)]
VARIATION_SELECTORS = [(0x180B, 0x180D), (0x180F, 0x180F), (0xFE00, 0xFE0F), (0xE0100, 0xE01EF)]
SHOWN_FORMAT = [(0xFFF9, 0xFFFB), (0x13430, 0x1343F), (0x0600, 0x0605), (0x06DD, 0x06DD), (0x070F, 0x070F),
                (0x0890, 0x0891), (0x08E2, 0x08E2), (0x110BD, 0x110BD), (0x110CD, 0x110CD)]


def invisible(ch):
    cp = ord(ch)
    within = lambda ranges: any(a <= cp <= b for a, b in ranges)
    if ch.isspace() or unicodedata.category(ch) == "Cc":
        return True
    return (within(OTHER_IGNORABLE) or within(VARIATION_SELECTORS)
            or (unicodedata.category(ch) == "Cf" and not within(SHOWN_FORMAT)))


def has_evidence(fact):
    ref = fact.get("evidence_ref")
    return ref is not None and not all(invisible(ch) for ch in ref)


# Strongest first; facts here are never signed, so the class alone decides.
TRUST_ORDER = ["system_of_record", "attested", "manual_approval", "runtime_observed", "derived", "caller_supplied",
               "unknown_source"]


def request_value(request, key):
    if key == "action":
        return True, request["operation"]
    if key == "actor.id":
        return True, request["actor"]["id"]
    if key == "actor.role":
        return True, request["actor"].get("role")
    if key in ("resource.id", "resource.type"):
        return True, request["resource"].get(key.split(".")[1])
    return True, request.get("metadata", {}).get(key)


def meets(fact, req, now):
    if fact["path"] != req["fact_path"]:
        return False
    if fact["source_class"] not in req["allowed_source_classes"]:
        return False
    ids = req.get("allowed_source_ids", [])
    if ids and fact["source_id"] not in ids:
        return False
    if req.get("evidence_ref_required") and not has_evidence(fact):
        return False
    if req.get("signature_required"):
        return False  # no fact here carries a verified signature
    if req.get("minimum_confidence") is not None:
        if fact.get("confidence") is None or fact["confidence"] < req["minimum_confidence"]:
            return False
    if req.get("derived_from_source") is not None and fact["source_class"] == "derived":
        return False
    if req.get("max_age") is not None:
        seconds, nanos = req["max_age"]
        try:
            limit = now - dt.timedelta(seconds=seconds, microseconds=nanos / 1000)
        except OverflowError:
            limit = None  # a limit older than any date is no limit
        if limit is not None and fact["observed_at"] < limit:
            return False
    return True


def evaluate_policy(policy, on_path, decisions, defaults, now):
    reqs = []
    for req in policy.get("requires_fact", []):
        facts = on_path.get(req["fact_path"], [])
        hit = next((f for f in facts if meets(f, req, now)), None)
        if hit is not None:
            reqs.append((req, True, hit))
        else:
            reqs.append((req, False, facts[0] if facts else None))
    condition = "unknown"
    if all(ok for _, ok, _ in reqs):
        when = policy.get("when") or {}
        condition = "true"
        unknown = False
        for key, expected in when.items():
            # The strongest fact meeting one of the policy's requirements on the path; any fact if none names it.
            named = [r for r in policy.get("requires_fact", []) if r["fact_path"] == key]
            fact = next((f for f in on_path.get(key, []) if not named or any(meets(f, r, now) for r in named)), None)
            if fact is None or fact["value"] is None:
                unknown = True
                continue
            if isinstance(expected, dict) and "__neq" in expected:
                holds = not json_equal(fact["value"], expected["__neq"])
            else:
                holds = json_equal(fact["value"], expected)
            if not holds:
                condition = "false"
                break
        else:
            condition = "unknown" if unknown else "true"
        if condition != "unknown":
            return {"policy": policy, "condition": condition, "unknown": None}
    default = defaults[DEFAULT_KEY[policy["modality"]]]
    reason = None
    affected, source_ids = [], []
    first = None
    for req, ok, rec in reqs:
        if ok:
            continue
        first = first or (req, rec)
        affected.append(req["fact_path"])
        if rec is not None:
            source_ids.append(rec["source_id"])
        if reason is not None:
            continue
        if rec is None:
            reason = "missing"
        elif rec["source_class"] == "caller_supplied":
            reason = "caller_omission"
        else:
            d = next((d for d in decisions if not d["trusted"] and d["fact_path"] == req["fact_path"]), None)
            if d is not None:
                reason = d["reason"]
    caller = first is not None and first[1] is not None and first[1]["source_class"] == "caller_supplied"
    return {"policy": policy, "condition": "unknown", "unknown": {
        "policy_id": policy["policy_id"], "unknown_handling_applied": True, "unknown_modality": policy["modality"],
        "unknown_default_result": default, "unknown_reason": reason or "unknown",
        "affected_fact_paths": affected, "fact_source_ids": source_ids,
        "availability_classification": "caller_omission" if caller else "availability_failure"}}


def decision_of(ev):
    if ev["unknown"] is not None:
        return ev["unknown"]["unknown_default_result"]
    if ev["condition"] != "true":
        return "not_applicable"
    return "deny" if ev["policy"]["modality"] == "Prohibition" else "allow"


def applicable(ev):
    return ev["condition"] == "true" or (ev["unknown"] is not None
                                         and ev["unknown"]["unknown_default_result"] != "not_applicable")


def score(policy, dim):
    n = sum(1 for k in policy["applies_to"] if k == dim or k.startswith(dim + "."))
    if dim == "condition" and policy.get("when") is not None:
        n += len(policy["when"])
    return n


def resolve(config, request, facts, now):
    """Returns (result dict) or ("error", message)."""
    sources = {}
    for s in config["fact_sources"]:
        sources[s["id"]] = s
    # Each path's facts, strongest first: the trusted supplied facts by class, the later of two equals first;
    # then the context's entries but the first, whose place a source's fact takes.
    on_path = {}
    for f in flatten(request.get("context")):
        on_path.setdefault(f["path"], []).append(dict(f, observed_at=now))
    supplied = {}
    decisions = []
    for i, fact in enumerate(facts):
        reason = judge(fact, sources, now)
        decisions.append({"fact_path": fact["path"], "trusted": reason == "trusted", "reason": reason})
        if reason == "trusted":
            entry = dict(fact, observed_at=parse_time(fact["observed_at"]))
            supplied.setdefault(fact["path"], []).append((TRUST_ORDER.index(fact["source_class"]), -i, entry))
    for path, entries in supplied.items():
        on_path[path] = [e for _, _, e in sorted(entries, key=lambda x: x[:2])] + on_path.get(path, [])[1:]
    defaults = {k: v["default"] for k, v in config["unknown_handling"].items()}
    evaluations = []
    for pack in config["authority_packs"]:
        for policy in pack["policies"]:
            if all(json_equal(request_value(request, k)[1], v) for k, v in policy["applies_to"].items()):
                evaluations.append(evaluate_policy(policy, on_path, decisions, defaults, now))
    result = {"candidate_policies": [e["policy"]["policy_id"] for e in evaluations], "applicable_policies": [],
              "incomparable_policies": [], "conflict_resolution_steps": [],
              "unknown_decisions": [e["unknown"] for e in evaluations if e["unknown"] is not None]}
    if not evaluations:
        return dict(result, final_decision="not_applicable", reason_code="no_applicable_policy")
    app = [e for e in evaluations if applicable(e)]
    result["applicable_policies"] = [e["policy"]["policy_id"] for e in app]
    if not app:
        return dict(result, final_decision="not_applicable", reason_code="no_applicable_policy_after_evaluation")
    steps = result["conflict_resolution_steps"]
    ids = lambda group: ",".join(e["policy"]["policy_id"] for e in group)

    def settle(name, e):
        steps.append({"step": name, "policy_id": e["policy"]["policy_id"], "result": WORD[decision_of(e)]})
        return decision_of(e)

    if len(app) == 1:
        final = settle("single_applicable", app[0])
    else:
        rank = max(RANK[e["policy"]["modality"]] for e in app)
        m = [e for e in app if RANK[e["policy"]["modality"]] == rank]
        steps.append({"step": "modality_precedence", "policy_id": ids(m), "result": f"modality_rank={rank}"})
        if len(m) == 1:
            final = settle("modality_resolved", m[0])
        else:
            p = max(e["policy"]["priority"] for e in m)
            top = [e for e in m if e["policy"]["priority"] == p]
            steps.append({"step": "priority_filter", "policy_id": ids(top), "result": f"priority={p}"})
            if len(top) == 1:
                final = settle("highest_priority", top[0])
            else:
                dims = config["specificity_profile"]["dimensions"]
                scores = [[score(e["policy"], d) for d in dims] for e in top]
                dom = lambda x, y: all(a >= b for a, b in zip(x, y)) and any(a > b for a, b in zip(x, y))
                n = [e for i, e in enumerate(top) if not any(j != i and dom(scores[j], scores[i])
                                                              for j in range(len(top)))]
                if len(n) == 1:
                    final = settle("specificity_resolved", n[0])
                else:
                    if config["strict_mode"]:
                        a, b = n[0]["policy"]["policy_id"], n[1]["policy"]["policy_id"]
                        return ("error", f"[SpecificityConflict] Incomparable specificity between '{a}' and '{b}'")
                    steps.append({"step": "specificity_incomparable", "policy_id": ids(n), "result": "incomparable"})
                    result["incomparable_policies"] = [e["policy"]["policy_id"] for e in n]
                    final = "escalate"
    who = steps[-1]["policy_id"] if steps else "resolver"
    return dict(result, final_decision=final, reason_code=f"{OUTCOME[final]}_by_{who}")
