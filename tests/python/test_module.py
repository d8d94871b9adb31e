import importlib
import importlib.util
import shutil
import subprocess
import sys
import textwrap

import pytest

import marrowquill

ENUM_CLASSES = [
    "Severity", "UnaryOp", "Quantifier", "BinaryOp", "AggregateFunction",
    "FinalDecision", "PolicyModality", "SourceClass", "ClaimLevel",
    "SemanticTruth", "DiagnosticSeverity", "ValidationMode", "ApprovalState",
    "SignatureState", "ConceptStatus", "ConceptKind", "AliasStatus",
    "SemanticValidationStatus",
]

# Every row of the registration table, in order; rows whose subsystem has not
# been built yet are simply absent from a module.
REGISTRATION_ORDER = """
    Entity Resource Flow ResourceInstance Instance Mapping Projection Graph Role Relation
    NamespaceRegistry NamespaceBinding Severity Violation EvaluationResult UnaryOp Quantifier BinaryOp
    AggregateFunction WindowSpec Expression NormalizedExpression FinalDecision PolicyModality SourceClass
    ClaimLevel AuthorityEnvironment evaluate_authority Dimension Unit format_source check_format
    SemanticTruth DiagnosticSeverity ValidationMode ApprovalState SignatureState ConceptStatus ConceptKind
    AliasStatus SemanticValidationStatus SemanticPack SemanticValidationResult build_semantic_pack
    validate_semantic_pack validate_graph_with_pack sign_pack verify_pack_signature diff_packs
    compute_pack_hash normalize_lookup_key resolve_concept
""".split()


def registered(names):
    """The expected __all__ tail: the rows present in `names`, in table order;
    every enum class must be among them."""
    assert set(ENUM_CLASSES) <= set(names)
    assert set(names) <= set(REGISTRATION_ORDER)
    return [n for n in REGISTRATION_ORDER if n in names]


def test_version():
    assert marrowquill.__version__ == "0.17.0"


def test_all_lists_what_was_added_in_registration_order():
    assert marrowquill.__all__ == ["__version__"] + registered(marrowquill.__all__[1:])
    for name in marrowquill.__all__:
        assert hasattr(marrowquill, name)


def test_internal_fault_class_is_not_a_module_attribute():
    assert not hasattr(marrowquill, "PanicException")
    assert not any("Panic" in name for name in dir(marrowquill))


def test_reimport_yields_the_same_classes_and_members():
    first = sys.modules.pop("marrowquill")
    try:
        second = importlib.import_module("marrowquill")
        assert second is not first
        assert second.__all__ == first.__all__
        for name in ENUM_CLASSES:
            assert getattr(second, name) is getattr(first, name)
        assert second.ApprovalState.Approved is first.ApprovalState.Approved
        assert second.BinaryOp.During is first.BinaryOp.During
    finally:
        sys.modules["marrowquill"] = first


def test_import_in_a_sub_interpreter_is_refused():
    # Run in a child: a sub-interpreter that shares the main one's state is
    # the case the host lets through, so the module must refuse it itself.
    code = textwrap.dedent(
        """
        import _interpreters
        import marrowquill
        iid = _interpreters.create(_interpreters.new_config("legacy"))
        err = _interpreters.exec(iid, "import marrowquill")
        print(err.type.__name__, err.msg, sep="|")
        """
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.strip() == "ImportError|marrowquill cannot be imported in a sub-interpreter"


def _fresh_module(prepare):
    """Runs the module's execution step on a new module object after
    `prepare` has tampered with it."""
    found = importlib.util.find_spec("marrowquill")
    module = found.loader.create_module(found)
    prepare(module)
    found.loader.exec_module(module)
    return module


def test_existing_all_list_is_extended():
    module = _fresh_module(lambda m: setattr(m, "__all__", ["earlier"]))
    assert module.__all__ == ["earlier", "__version__"] + registered(module.__all__[2:])
    assert module.Severity is marrowquill.Severity


def test_all_that_is_not_a_list_fails_the_import():
    with pytest.raises(TypeError) as info:
        _fresh_module(lambda m: setattr(m, "__all__", ("earlier",)))
    assert str(info.value) == "'tuple' object is not an instance of 'list'"


def test_initialisation_entry_is_the_only_exported_symbol():
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("nm is not installed")
    out = subprocess.run([nm, "-D", "--defined-only", marrowquill.__file__],
                         capture_output=True, text=True, check=True).stdout
    exported = [line.split()[-1] for line in out.splitlines() if line.split()[1:2] != ["A"]]
    assert exported == ["PyInit_marrowquill"]


# Stored class docstrings: (__doc__, __text_signature__); a class with a text
# signature has a constructor, one without cannot be instantiated.
CLASS_TABLE = {
    "Entity": ("", "(name, namespace=None)"),
    "Resource": ("", "(name, unit, namespace=None)"),
    "Flow": ("", "(resource_id, from_id, to_id, quantity)"),
    "ResourceInstance": ("", "(resource_id, entity_id, namespace=None)"),
    "Instance": ("", "(name, entity_type, namespace=None)"),
    "Mapping": (None, None),
    "Projection": (None, None),
    "Graph": ("", "()"),
    "Role": ("", "(name, namespace=None)"),
    "Relation": ("", "(name, subject_role_id, predicate, object_role_id, namespace=None, via_flow_id=None)"),
    "NamespaceRegistry": (None, None),
    "NamespaceBinding": (None, None),
    "Violation": ("A policy violation", None),
    "EvaluationResult": ("Result of evaluating a policy against a graph", None),
    "WindowSpec": ("", "(duration, unit)"),
    "Expression": ("A policy expression that can be normalized and compared for equivalence.", None),
    "NormalizedExpression": (
        "A normalized expression with a stable hash for caching and equivalence checks.", None),
    "AuthorityEnvironment": ("", "(config_json)"),
    "Dimension": (None, None),
    "Unit": ("", "(symbol, name, dimension, base_factor, base_unit)"),
    "SemanticPack": (None, None),
    "SemanticValidationResult": (None, None),
}


@pytest.mark.parametrize("name", CLASS_TABLE)
def test_class_objects_follow_the_class_table(name):
    if name not in marrowquill.__all__:
        pytest.skip(f"{name} is not built yet")
    cls = getattr(marrowquill, name)
    doc, signature = CLASS_TABLE[name]
    assert cls.__module__ == "builtins"
    assert cls.__name__ == cls.__qualname__ == name
    assert cls.__doc__ == doc
    assert getattr(cls, "__text_signature__", None) == signature
    with pytest.raises(TypeError, match="not an acceptable base type"):
        type("Sub", (cls,), {})
    if signature is None:
        with pytest.raises(TypeError, match=f"cannot create 'builtins.{name}' instances"):
            cls()
