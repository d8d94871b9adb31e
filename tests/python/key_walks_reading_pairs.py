"""The key walks whose counted work still grows with the pairs of records
they join: each one's growth test is expected to fail, strictly, so that a
walk that comes to read its records once fails until its id is dropped
here. The one list, for every file of such tests."""
import pytest

SUPER_LINEAR = {
    # test_evaluation_key_engine.py, by index: a grouping's filter keeping
    # the records of each flow's own key, read for each flow.
    "engine 26", "engine 215", "engine 271", "engine 412", "engine 462", "engine 501", "engine 616",
    # test_evaluation_key_shapes_by_record.py: the drawn shapes, then the
    # walks found reading every pair.
    "w000", "w002", "w006", "w007", "w009", "w015", "w023", "w026", "w033", "w035", "w037", "w042", "w043", "w047",
    "w049", "w050", "w055", "w057", "w059", "w060", "w061", "w064", "w066", "w067", "w068", "w075", "w080", "w082",
    "w084", "w085", "w086", "w087", "w088", "w091", "w093", "w094", "w097", "w099", "w101", "w104", "w106", "w112",
    "w113", "w114", "w115", "w118", "w121", "w125", "w127", "w130", "w131", "w134", "w135", "w137", "w142", "w143",
    "w151", "w152", "w153", "w155", "w165", "w166", "w170", "w171", "w177", "w179", "w180", "w181", "w182", "w187",
    "w188", "w190", "w191", "w193", "w196", "w200", "w201", "w203", "w206", "w208", "w211", "w213", "w215", "w218",
    "w219", "w221", "w223", "w225", "w226", "w227", "w229", "w230", "w232", "w233", "w234", "w235", "w236", "w239",
    "Max(entities.level WHERE entity.k != f.k AND entity.j != f.j), four keys",
    "Min(entities.level WHERE entity.k != f.k AND entity.j != f.j), four keys",
    "Min(entities.level WHERE entity.k = f.k AND entity.j != f.j), four keys",
    "group by k: SUM(g.level WHERE item.k = f.k and item.level >= f.level)",
}


def reading_pairs(ids, prefix=""):
    """The test ids, those listed above (as `prefix` + id) expected to fail."""
    mark = pytest.mark.xfail(strict=True, reason="reads each pair of records")
    return [pytest.param(i, marks=mark) if f"{prefix}{i}" in SUPER_LINEAR else i for i in ids]
