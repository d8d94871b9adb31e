"""Graph.export_lean: the Lean 4 package read back structurally. No Lean
toolchain is reachable here (its installer downloads from outside the
package registries), so the checks are the ones a Lean parser would make
first: block comments balance with nesting counted, constructors are unique
identifiers and no keyword, and every `.X` in a row names a constructor."""
import json
import re
import uuid

import pytest

CREATED = "2024-01-01T00:00:00+00:00"

# Lean 4 keywords and command words a constructor must not be.
LEAN_KEYWORDS = {
    "abbrev", "axiom", "by", "class", "def", "deriving", "do", "else", "end", "example", "fun", "if", "import",
    "in", "inductive", "instance", "let", "match", "namespace", "open", "sorry", "structure", "then", "theorem",
    "where", "at", "from", "have", "show", "with", "for", "unless", "return", "mut", "section", "variable",
    "universe", "mutual", "private", "protected", "noncomputable", "partial", "unsafe", "macro", "syntax",
    "calc", "suffices", "opaque", "Type", "Prop", "Sort", "_", "fun", "λ", "forall", "exists", "nomatch",
    "nofun", "termination_by", "decreasing_by", "attribute", "set_option", "export", "hiding", "renaming",
    "prefix", "infix", "infixl", "infixr", "postfix", "notation", "elab", "local", "scoped", "extends", "try",
    "catch", "finally", "break", "continue", "omit", "include", "initialize", "builtin_initialize",
    "macro_rules", "elab_rules", "declare_syntax_cat", "binder_predicate", "nonrec", "prelude", "unif_hint",
    "add_decl_doc", "this", "matches", "while", "repeat", "dbg_trace", "letI", "haveI", "using", "generalizing",
}
IDENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")


def policy(name, expression, **extra):
    doc = {"id": str(uuid.uuid4()), "name": name, "namespace": "default",
           "version": {"major": 1, "minor": 0, "patch": 0}, "expression": expression,
           "modality": "Obligation", "kind": "Constraint", "priority": 0, "tags": []}
    doc.update(extra)
    return json.dumps(doc)


def binary(op, left, right):
    return {"Binary": {"op": op, "left": left, "right": right}}


def lit(value):
    return {"Literal": value}


FLOW_QUANTITY = {"MemberAccess": {"object": "Flow", "member": "quantity"}}


@pytest.fixture
def tricky(mq):
    """Names that collide, hold comment markers, quotes or keywords."""
    g = mq.Graph()
    entities = [mq.Entity("Order"), mq.Entity("Order", "sales"), mq.Entity("order"), mq.Entity("Order_2"),
                mq.Entity("2nd-step"), mq.Entity("end"), mq.Entity("Café"), mq.Entity("!"), mq.Entity("Type"),
                mq.Entity("rec -/ x"), mq.Entity("/- open")]
    for e in entities:
        g.add_entity(e)
    steel, steel2 = mq.Resource("Steel", "kg"), mq.Resource("Steel", "kg", "other")
    at = mq.Resource("at", "kg")
    for r in (steel, steel2, at):
        g.add_resource(r)
    for q, r, a, b in ((10, steel, 0, 1), (2.5, steel2, 1, 2), (-5, at, 4, 9), (0.125, steel, 10, 0)):
        g.add_flow(mq.Flow(r.id, entities[a].id, entities[b].id, q))
    buyer, seller, show = mq.Role("Buyer"), mq.Role("Buyer", "x"), mq.Role("show")
    for r in (buyer, seller, show):
        g.add_role(r)
    g.add_relation(mq.Relation("buys", buyer.id, 'says "-/" and \\ /-', seller.id))
    g.add_relation(mq.Relation("shows", show.id, "plain", buyer.id))
    g.add_policy(policy("Positive", binary("GreaterThan", FLOW_QUANTITY, lit(0)),
                        rationale="ends -/ here -/-/ and /- opens", tags=["a-", "/b", "-/"]))
    g.add_policy(policy("Positive_holds", binary("GreaterThan", lit(2.5), lit(1))))
    g.add_policy(policy("Open /-", binary("Equal", lit("a-/"), lit("/-b"))))
    # Equal names are ordered by identifier: the obligation sorts first.
    g.add_policy(policy("Free", binary("GreaterThan", {"Variable": "x"}, lit(1)),
                        id="00000000-0000-4000-8000-000000000001"))
    g.add_policy(policy("Free", binary("LessThan", lit(1), lit(2)), namespace="ops",
                        id="00000000-0000-4000-8000-000000000002"))
    return g


def files_of(g, **kwargs):
    kwargs.setdefault("created_at", CREATED)
    return json.loads(g.export_lean(**kwargs))


def block_comment_balance(text):
    """Walks Lean text: strings, line comments and nested block comments.
    Returns the depth at the end, or -1 when a "-/" closes nothing."""
    depth, i, n = 0, 0, len(text)
    while i < n:
        two = text[i:i + 2]
        if depth > 0:
            if two == "/-":
                depth, i = depth + 1, i + 2
            elif two == "-/":
                depth, i = depth - 1, i + 2
            else:
                i += 1
        elif two == "/-":
            depth, i = 1, i + 2
        elif two == "-/":
            return -1
        elif two == "--":
            i = text.find("\n", i)
            i = n if i < 0 else i
        elif text[i] == '"':
            i += 1
            while i < n and text[i] != '"':
                i += 2 if text[i] == "\\" else 1
            i += 1
        else:
            i += 1
    return depth


def inductives(types_text):
    out = {}
    for m in re.finditer(r"inductive (\w+) where\n((?:  \| .*\n)*)", types_text):
        out[m.group(1)] = re.findall(r"  \| (.*)\n", m.group(2))
    return out


def test_members_in_byte_order_and_repeatable(mq, tricky):
    text = tricky.export_lean(created_at=CREATED)
    keys = list(json.loads(text, object_pairs_hook=lambda pairs: [k for k, _ in pairs]))
    assert keys == sorted(keys, key=lambda k: k.encode())
    assert set(keys) == {"lean-toolchain", "lakefile.toml", "README.md", "Marrowquill.lean",
                         "Marrowquill/Types.lean", "Marrowquill/Model.lean", "Marrowquill/Policies.lean",
                         "Obligations.lean", "Obligations/Stubs.lean"}
    assert tricky.export_lean(created_at=CREATED) == text
    assert tricky.export_lean("<in-memory>", CREATED) == tricky.export_lean(created_at=CREATED)
    assert "Created: tomorrow. Do not edit by hand." in files_of(tricky, created_at="tomorrow")["Marrowquill.lean"]


def test_package_reads_back_structurally(mq, tricky):
    files = files_of(tricky, model_ref="ref -/-/ /- x")
    for path, text in files.items():
        if path.endswith(".lean"):
            assert block_comment_balance(text) == 0, path
    types = inductives(files["Marrowquill/Types.lean"])
    assert set(types) == {"Entity", "Role", "Resource"}
    for kind, constructors in types.items():
        assert len(constructors) == len(set(constructors)), kind
        for c in constructors:
            assert IDENT.match(c) and c not in LEAN_KEYWORDS, (kind, c)
    model = files["Marrowquill/Model.lean"]
    fields = {"resource": "Resource", "source": "Entity", "target": "Entity", "subject": "Role", "object": "Role"}
    rows = re.findall(r"(resource|source|target|subject|object) := \.(\w+)", model)
    assert len(rows) == 4 * 3 + 2 * 2
    for field, name in rows:
        assert name in types[fields[field]], (field, name)
    assert "def quantityScale : Nat := 3\n" in model
    # Every declared name of the two policy modules is declared once.
    declared = re.findall(r"^(?:abbrev|theorem) (\w+)", files["Marrowquill/Policies.lean"] +
                          files["Obligations/Stubs.lean"], re.M)
    assert len(declared) == len(set(declared))
    assert "README.md" in files and "Generated from `ref -/-/ /- x`" in files["README.md"]


def test_identifiers_of_colliding_names(mq, tricky):
    types = inductives(files_of(tricky)["Marrowquill/Types.lean"])
    assert types["Entity"] == ["X_", "___open", "X2nd_step", "Caf_", "Order", "Order_2", "Order_2_2", "Type_",
                               "end_", "order", "rec____x"]
    assert types["Resource"] == ["Steel", "Steel_2", "at_"]
    policies = files_of(tricky)["Marrowquill/Policies.lean"]
    assert "abbrev policy_Positive : Prop := ∀ f ∈ flows, (f.quantity > 0)" in policies
    assert "theorem policy_Positive_violated : ¬ policy_Positive := by decide" in policies
    assert "abbrev policy_Positive_holds_2 : Prop := (2500 > 1000)" in policies
    stubs = files_of(tricky)["Obligations/Stubs.lean"]
    assert "theorem obligation_Free : True := by sorry" in stubs
    assert "abbrev policy_Free_2 : Prop := (1000 < 2000)" in policies


def test_keywords_as_names_get_an_underscore(mq):
    g = mq.Graph()
    words = sorted(w for w in LEAN_KEYWORDS if IDENT.match(w) and w != "_")
    for w in words:
        g.add_entity(mq.Entity(w))
        g.add_role(mq.Role(w))
        g.add_resource(mq.Resource(w, "kg"))
    g.add_entity(mq.Entity("prefixes"))
    types = inductives(files_of(g)["Marrowquill/Types.lean"])
    for kind in ("Entity", "Role", "Resource"):
        expected = {w + "_" for w in words} | ({"prefixes"} if kind == "Entity" else set())
        assert set(types[kind]) == expected, kind


def test_failures_and_argument_types(mq):
    g = mq.Graph()
    ghost = mq.Role("Ghost")
    g.add_relation(mq.Relation("haunts", ghost.id, "p", ghost.id))
    with pytest.raises(ValueError) as e:
        g.export_lean()
    assert str(e.value) == "relation haunts references an unknown role"
    with pytest.raises(TypeError):
        mq.Graph().export_lean(created_at=5)
    with pytest.raises(TypeError):
        mq.Graph().export_lean(model_ref=None)
