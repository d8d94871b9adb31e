"""The key walks whose counted work still grows with the pairs of records
they join: each one's growth test is expected to fail, strictly, so that a
walk that comes to read its records once fails until its id is dropped
here. The one list, for every file of such tests."""
import pytest

SUPER_LINEAR = {
    # test_evaluation_key_engine.py, by index: a grouping filter whose
    # groups each value visits to order the kept ones (x4.6).
    "engine 618",
    # test_evaluation_key_shapes_by_record.py: the drawn shapes, then the
    # walks found reading every pair.
    "w000", "w002", "w009", "w015", "w035", "w037", "w047", "w049", "w050", "w060", "w075",
    "w080", "w084", "w087", "w088", "w091", "w093", "w099", "w106", "w113", "w115",
    "w130", "w135", "w142", "w143", "w151", "w152", "w165", "w166", "w170", "w171",
    "w177", "w179", "w181", "w182", "w187", "w188", "w191", "w193", "w200", "w201", "w203", "w206", "w208", "w211",
    "w213", "w215", "w221", "w227", "w229", "w232", "w234", "w235", "w236", "w239",
    "Max(entities.level WHERE entity.k != f.k AND entity.j != f.j), four keys",
    "Min(entities.level WHERE entity.k != f.k AND entity.j != f.j), four keys",
    "Min(entities.level WHERE entity.k = f.k AND entity.j != f.j), four keys",
}


def reading_pairs(ids, prefix=""):
    """The test ids, those listed above (as `prefix` + id) expected to fail."""
    mark = pytest.mark.xfail(strict=True, reason="reads each pair of records")
    return [pytest.param(i, marks=mark) if f"{prefix}{i}" in SUPER_LINEAR else i for i in ids]
