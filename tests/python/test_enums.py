import pytest

import marrowquill as mq

MEMBERS = {
    "Severity": ["Error", "Warning", "Info"],
    "UnaryOp": ["Not", "Negate"],
    "Quantifier": ["ForAll", "Exists", "ExistsUnique"],
    "BinaryOp": ["And", "Or", "Equal", "NotEqual", "GreaterThan", "LessThan",
                 "GreaterThanOrEqual", "LessThanOrEqual", "Plus", "Minus", "Multiply",
                 "Divide", "Contains", "StartsWith", "EndsWith", "Matches", "HasRole",
                 "Before", "After", "During"],
    "AggregateFunction": ["Count", "Sum", "Min", "Max", "Avg"],
    "FinalDecision": ["Allow", "Deny", "Escalate", "NotApplicable", "Reject"],
    "PolicyModality": ["Permission", "Prohibition", "Obligation", "Override"],
    "SourceClass": ["CallerSupplied", "RuntimeObserved", "SystemOfRecord", "Attested",
                    "ManualApproval", "Derived", "UnknownSource"],
    "ClaimLevel": ["AuditBacked", "Validated", "FormallyProven"],
    "SemanticTruth": ["Valid", "Invalid", "Unknown"],
    "DiagnosticSeverity": ["Error", "Warning", "Info", "Hint"],
    "ValidationMode": ["Off", "Warn", "Strict"],
    "ApprovalState": ["Candidate", "Approved", "Rejected"],
    "SignatureState": ["Unsigned", "Signed", "InvalidSignature"],
    "ConceptStatus": ["Active", "Proposed", "Deprecated", "Rejected", "ExternalOnly"],
    "ConceptKind": ["Entity", "Resource", "Role", "Flow", "Policy", "Metric", "Dimension",
                    "Unit", "External"],
    "AliasStatus": ["Approved", "Deprecated", "Ambiguous", "Blocked"],
    "SemanticValidationStatus": ["Passed", "Failed", "Unknown", "Blocked"],
}


@pytest.mark.parametrize("class_name", MEMBERS)
def test_members_repr_str_int_and_identity(class_name):
    cls = getattr(mq, class_name)
    for position, member_name in enumerate(MEMBERS[class_name]):
        member = getattr(cls, member_name)
        assert type(member) is cls
        assert repr(member) == str(member) == f"{class_name}.{member_name}"
        assert int(member) == position
        assert getattr(cls, member_name) is member
        # every member is reachable through any other member
        assert getattr(getattr(cls, MEMBERS[class_name][0]), member_name) is member


@pytest.mark.parametrize("class_name", MEMBERS)
def test_class_flags(class_name):
    cls = getattr(mq, class_name)
    assert cls.__module__ == "builtins"
    assert cls.__name__ == cls.__qualname__ == class_name
    assert cls.__doc__ == ("Severity level for policy violations" if class_name == "Severity" else None)
    with pytest.raises(TypeError, match=f"cannot create 'builtins.{class_name}' instances"):
        cls()
    with pytest.raises(TypeError, match="not an acceptable base type"):
        type("Sub", (cls,), {})
    member = getattr(cls, MEMBERS[class_name][0])
    assert not hasattr(member, "__dict__")
    with pytest.raises(TypeError):
        import weakref
        weakref.ref(member)


def test_spot_values():
    assert int(mq.BinaryOp.During) == 19
    assert repr(mq.ConceptKind.External) == str(mq.ConceptKind.External) == "ConceptKind.External"
    assert str(mq.Severity.Info) == "Severity.Info"


A = mq.ApprovalState
COMPARISONS = [
    # (left, right, ==, !=)
    (A.Approved, A.Approved, True, False),
    (A.Approved, A.Rejected, False, True),
    (A.Approved, 1, True, False),
    (1, A.Approved, True, False),
    (A.Approved, 2, False, True),
    (A.Candidate, False, True, False),
    (A.Approved, True, True, False),
    (A.Approved, 1.0, False, True),
    (A.Approved, "Approved", False, True),
    (A.Approved, None, False, True),
    (A.Approved, 2**70, False, True),
    (mq.SemanticTruth.Valid, mq.DiagnosticSeverity.Error, False, True),
    (mq.SignatureState.Signed, A.Approved, False, True),
]


@pytest.mark.parametrize("left,right,eq,ne", COMPARISONS)
def test_equality_table(left, right, eq, ne):
    assert (left == right) is eq
    assert (left != right) is ne


class Indexable:
    def __index__(self):
        return 2


def test_equality_uses_integer_index_of_the_other_side():
    assert A.Rejected == Indexable()
    assert A.Approved != Indexable()


@pytest.mark.parametrize("other", [mq.Severity.Warning, 1, 1.0])
def test_ordering_is_refused(other):
    with pytest.raises(TypeError):
        mq.Severity.Error < other
    with pytest.raises(TypeError):
        mq.Severity.Error >= other


@pytest.mark.parametrize("member", [mq.Quantifier.ForAll, A.Approved, mq.BinaryOp.And])
def test_members_are_unhashable(member):
    with pytest.raises(TypeError):
        hash(member)
    with pytest.raises(TypeError):
        {member: 1}
    with pytest.raises(TypeError):
        {member}


def test_no_index_and_truth_is_object_truth():
    with pytest.raises(TypeError):
        [10, 20][A.Approved]
    assert bool(A.Candidate) is True
    import operator
    with pytest.raises(TypeError):
        operator.index(A.Approved)
