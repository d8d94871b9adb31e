"""The key walks whose counted work still grows with the pairs of records
they join: each one's growth test is expected to fail, strictly, so that a
walk that comes to read its records once fails until its id is dropped
here. The one list, for every file of such tests."""
import pytest

SUPER_LINEAR = {
    # test_evaluation_key_engine.py, by index: a grouping filter decided
    # per value by the groups its key's records fall in, more of them as
    # the records grow until every level holds some (x5.1, then x4.1).
    "engine 618",
    # test_evaluation_key_shapes_by_record.py: the drawn shapes, then the
    # walks found reading every pair.
    "w091", "w130", "w142",
}


def reading_pairs(ids, prefix=""):
    """The test ids, those listed above (as `prefix` + id) expected to fail."""
    mark = pytest.mark.xfail(strict=True, reason="reads each pair of records")
    return [pytest.param(i, marks=mark) if f"{prefix}{i}" in SUPER_LINEAR else i for i in ids]
