"""The key walks whose counted work still grows with the pairs of records
they join: each one's growth test is expected to fail, strictly, so that a
walk that comes to read its records once fails until its id is dropped
here. The one list, for every file of such tests."""
import pytest

# test_evaluation_key_shapes_by_record.py: the drawn shapes, then the
# walks found reading every pair.
SUPER_LINEAR: set[str] = set()


def reading_pairs(ids, prefix=""):
    """The test ids, those listed above (as `prefix` + id) expected to fail."""
    mark = pytest.mark.xfail(strict=True, reason="reads each pair of records")
    return [pytest.param(i, marks=mark) if f"{prefix}{i}" in SUPER_LINEAR else i for i in ids]
