"""The docstrings of the module's functions, classes and methods in one
table: each row names an object by its dotted path under marrowquill and
what its __doc__ must be, whole ("is") or, for a long one, the part that
matters. Class docstrings beside their signatures live in test_module's
class table; enum classes in test_enums."""
import pytest

import marrowquill

RETURNS_FILES = "Returns:\n    JSON object mapping relative artifact paths to file contents"

DOCSTRINGS = [
    ("", "is", ""),
    ("Dimension", "is", None),
    ("AuthorityEnvironment", "empty", None),
    ("Expression", "is", "A policy expression that can be normalized and compared for equivalence."),
    ("NormalizedExpression", "is", "A normalized expression with a stable hash for caching and equivalence checks."),
    ("Expression.literal", "is", "Create a literal expression from a JSON-compatible value."),
    ("Expression.quantity", "is", 'Create a quantity literal expression (e.g., "100 USD").'),
    ("Expression.normalize", "is", "Normalize this expression to canonical form."),
    ("Graph.parse", "is", None),
    ("Graph.export_calm", "empty", None),
    ("Graph.parse_to_ast_json", "is",
     "Parse QEL DSL source and return AST as JSON string.\n"
     "\n"
     "This returns the Abstract Syntax Tree (AST) representation of the source,\n"
     "which preserves the exact structure and line numbers from the source file.\n"
     "Use this for tools that need to work with the raw parsed structure.\n"
     "\n"
     "For a semantic graph representation, use `Graph.parse()` instead.\n"
     "\n"
     "Args:\n"
     "    source: QEL DSL source code string\n"
     "\n"
     "Returns:\n"
     "    JSON string conforming to ast-v3.schema.json"),
    ("Graph.entity_contract_json", "is",
     "Return the resolved typed entity contract as compact JSON.\n"
     "Bodyless legacy entities intentionally return `None`."),
    ("Graph.set_evaluation_mode", "is",
     "Set the evaluation mode for policy evaluation.\n"
     "When `use_three_valued_logic` is True, policies will use three-valued logic (True, False, NULL).\n"
     "When False, policies will use strict boolean logic (True, False)."),
    ("Graph.resolve_application_contract_json", "is",
     "Resolve an in-memory source map into canonical Application Contract\n"
     "document JSON (ADR-013 Milestone 0).\n\nArgs:\n"
     "    entry_logical_path: normalized logical path of the entry module\n"
     "    sources_json: JSON object mapping logical paths to QEL source text\n\nReturns:\n"
     "    Compact canonical ApplicationContractDocument JSON"),
    ("Graph.export_lean", "is",
     "Emit a Lean 4 formal verification package (the `--format lean` layout).\n\n"
     "Args:\n    model_ref: Provenance label for the source model\n"
     "    created_at: Optional fixed RFC3339 timestamp for reproducible output\n\n" + RETURNS_FILES),
    ("Graph.export_cmmn", "is", "Emit a CMMN 1.1 case (the `--format cmmn` layout: model.cmmn).\n\n" + RETURNS_FILES),
    ("Graph.export_archimate", "starts",
     "Emit an ArchiMate 3.0 Model Exchange File (the `--format archimate`\nlayout: model.xml).\n\nReturns:\n"),
    ("Graph.export_bpmn", "starts", "Emit a BPMN 2.0 process (the `--format bpmn` layout: model.bpmn).\n\nArgs:\n"),
    ("Graph.export_otel_semconv", "starts",
     "Emit an OpenTelemetry SemConv projection (the `--format otel-semconv`\n"
     "layout: registry/telemetry.yaml + constants/attributes.{rs,py,ts}).\n\nArgs:\n"),
    ("Graph.export_protobuf", "has", '    package: Protobuf package name (e.g., "com.example.model")\n'),
    ("Graph.export_rdf_projection", "starts", "Emit an RDF/OWL dataset (the `--format rdf` layout: model.ttl,\n"),
    ("Graph.export_rdf_projection", "ends", "    JSON object mapping relative artifact paths to file contents"),
    ("Graph.export_baml", "first line", "Emit a BAML capability (the `--format baml` layout: baml_src/*.baml +"),
    ("Graph.export_dspy", "first line", "Emit a DSPy optimization program (the `--format dspy` layout:"),
    ("Graph.export_zenml", "first line", "Emit a ZenML learning pipeline (the `--format zenml` layout:"),
    ("Graph.export_baml", "ends", RETURNS_FILES),
    ("Graph.export_dspy", "ends", RETURNS_FILES),
    ("Graph.export_zenml", "ends", RETURNS_FILES),
    ("evaluate_authority", "lines", [
        "Evaluate an authority request against a policy environment configuration.", "", "Args:",
        "    config_json: JSON string of AuthorityEnvironmentConfig",
        "    request_json: JSON string of AuthorityRequest",
        "    facts_json: JSON array of FactEnvelope objects (optional)", "", "Returns:",
        "    Tuple of (trace_json, decision_json)"]),
    ("format_source", "first line", "Format QEL-DSL source code."),
    ("format_source", "last line", '    Entity "Foo" in bar'),
    ("format_source", "line count", 20),
    ("check_format", "first line", "Check if QEL-DSL source code is already formatted."),
    ("check_format", "line 15", "    >>> check_format('Entity \"Foo\" in bar\\\\n')"),
    ("check_format", "line count", 19),
]


def resolve(path):
    obj = marrowquill
    for part in filter(None, path.split(".")):
        obj = getattr(obj, part)
    return obj


@pytest.mark.parametrize("path, check, expected", DOCSTRINGS, ids=lambda v: v if isinstance(v, str) else None)
def test_docstring(path, check, expected):
    doc = resolve(path).__doc__
    if check == "is":
        assert doc == expected
    elif check == "empty":  # absent or empty
        assert not doc
    elif check == "starts":
        assert doc.startswith(expected)
    elif check == "ends":
        assert doc.endswith(expected)
    elif check == "has":
        assert expected in doc
    elif check == "lines":
        assert doc.split("\n") == expected
    elif check == "first line":
        assert doc.splitlines()[0] == expected
    elif check == "last line":
        assert doc.splitlines()[-1] == expected
    elif check == "line 15":
        assert doc.splitlines()[15] == expected
    elif check == "line count":
        assert len(doc.splitlines()) == expected
    else:
        raise AssertionError(f"unknown check {check!r}")
