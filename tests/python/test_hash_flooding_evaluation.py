"""Keys a caller or a model chooses so that they share one hash under the
fast mixes of the join, grouping and first-sight tables (the short-text
mix, the number mix, the content hash of arrays, the standard string hash
of long texts) must not make those tables walk one run per key: the probes
the evaluation counts grow with the keys, not with their pairs. The keys
are solved here from the mixes' own arithmetic, as an attacker would."""
import numpy as np
import pytest

from test_binding_calls import load_test_hooks
from test_evaluation import lit, mem, policy, var
from test_evaluation import op as binary
from test_evaluation_differential import outcome
from test_evaluation_joins import MISSING, join_graph, outcome_text

M64 = (1 << 64) - 1
GOLDEN = 0x9E3779B97F4A7C15
FMIX1, FMIX2 = 0xFF51AFD7ED558CCD, 0xC4CEB9FE1A85EC53
STD_MUL, STD_SEED = 0xC6A4A7935BD1E995, 0xC70F6907
F64_KIND, U64_KIND, ARRAY_KIND = 4, 2, 6
PRINTABLE = (0x21, 0x7F)  # '!' .. '~'
N = 500


@pytest.fixture(scope="module")
def hooks():
    return load_test_hooks()


def u64(x):
    return np.uint64(x & M64)


# ------------------------------------------------------------ the mixes
def fmix(x):
    x = x ^ (x >> np.uint64(33))
    x = x * u64(FMIX1)
    x = x ^ (x >> np.uint64(33))
    x = x * u64(FMIX2)
    return x ^ (x >> np.uint64(33))


def unfmix(x):
    # x ^ (x >> 33) is its own inverse; the odd multipliers have inverses.
    x = x ^ (x >> np.uint64(33))
    x = x * u64(pow(FMIX2, -1, 1 << 64))
    x = x ^ (x >> np.uint64(33))
    x = x * u64(pow(FMIX1, -1, 1 << 64))
    return x ^ (x >> np.uint64(33))


def spread(h):
    """The first-sight table's spreading of a hash before its mask."""
    return ((h * u64(GOLDEN)) >> np.uint64(17)) ^ h


def short_text_hash(text):
    """The table's mix of a 16-byte text, before the spreading."""
    raw = text.encode()
    a, b = int.from_bytes(raw[:8], "little"), int.from_bytes(raw[8:], "little")
    h = np.array([a ^ ((b * GOLDEN) & M64) ^ (16 << 56)], dtype=np.uint64)
    return int(fmix(h)[0])


def std_hash_state(text):
    """The standard string hash of a text whose length is a multiple of 8,
    before its final (invertible) shifts: texts sharing this share it."""
    raw = text.encode()
    h = STD_SEED ^ ((len(raw) * STD_MUL) & M64)
    for i in range(0, len(raw), 8):
        w = int.from_bytes(raw[i:i + 8], "little")
        d = (w * STD_MUL) & M64
        d = (((d ^ (d >> 47)) * STD_MUL) & M64)
        h = ((h ^ d) * STD_MUL) & M64
    return h


def content_hash_mix(h, x):
    return h ^ ((x + GOLDEN + (h << 6) + (h >> 2)) & M64)


# ----------------------------------------------------------- the solvers
def printable_words(rng, count):
    return rng.integers(*PRINTABLE, size=(count, 8), dtype=np.uint8).view("<u8").ravel()


def all_printable(words):
    b = words.view(np.uint8).reshape(-1, 8)
    return np.all((b >= PRINTABLE[0]) & (b < PRINTABLE[1]), axis=1)


def collect(count, draw):
    """`count` distinct texts drawn in batches by `draw(rng)`."""
    rng = np.random.default_rng(69)
    found = {}
    while len(found) < count:
        for t in draw(rng):
            found.setdefault(t, None)
    return list(found)[:count]


def short_texts_one_hash(count):
    """16-byte texts a + b with a ^ b * GOLDEN one constant: one short-text
    hash. Pick printable b, solve a, keep it when printable."""
    target = u64(0x2E2E2E2E2E2E2E2E)

    def draw(rng):
        b = printable_words(rng, 1 << 20)
        a = target ^ (b * u64(GOLDEN))
        ok = all_printable(a)
        return [x.tobytes().decode() + y.tobytes().decode() for x, y in zip(a[ok], b[ok])]
    return collect(count, draw)


def std_texts_one_hash(count, words):
    """Texts of `words` 8-byte words sharing one standard string hash: the
    first words printable at random, the last solved from the state they
    leave, kept when printable."""
    mul, inv = u64(STD_MUL), u64(pow(STD_MUL, -1, 1 << 64))
    target = np.array(0x5A5A5A5A5A5A5A5A, dtype=np.uint64)

    def d(w):
        x = w * mul
        return (x ^ (x >> np.uint64(47))) * mul

    def draw(rng):
        size = 1 << 20
        prefix = [printable_words(rng, size) for _ in range(words - 1)]
        h = np.full(size, u64(STD_SEED ^ ((8 * words * STD_MUL) & M64)), dtype=np.uint64)
        for w in prefix:
            h = (h ^ d(w)) * mul
        # (h ^ D(last)) * mul == target
        y = (target * inv) ^ h
        x = y * inv
        last = (x ^ (x >> np.uint64(47))) * inv
        ok = all_printable(last)
        return ["".join(w.tobytes().decode() for w in ws) for ws in zip(*(p[ok] for p in prefix), last[ok])]
    return collect(count, draw)


def texts_of_both_hashes(count):
    """16-byte texts, half of one short-text hash and half of one standard
    string hash: a table may hash short texts either way."""
    halves = short_texts_one_hash((count + 1) // 2), std_texts_one_hash((count + 1) // 2, 2)
    return [t for pair in zip(*halves) for t in pair][:count]


def doubles_one_slot(count, bits=13):
    """Finite doubles whose number mix, spread, has its low `bits` bits
    zero: one home slot in every table of up to 2^bits slots."""
    def draw(rng):
        h = rng.integers(0, 1 << 63, size=1 << 22, dtype=np.uint64) * np.uint64(2) + np.uint64(1)
        h = h[(spread(h) & u64((1 << bits) - 1)) == 0]
        x = unfmix(h) ^ u64(F64_KIND << 59)
        exponent = (x >> np.uint64(52)) & np.uint64(0x7FF)
        x = x[(exponent != 0x7FF) & (exponent != 0)]
        return [float(v) for v in x.view(np.float64)]
    return collect(count, draw)


def arrays_one_content_hash(count):
    """[i, x] for whole numbers i, x solved so that the content hash of the
    array is one constant: its last element is mixed in last, invertibly."""
    target = 0x0123456789ABCDEF
    out = []
    for i in range(count):
        h = 0
        for x in (ARRAY_KIND, 2, U64_KIND, i, U64_KIND):
            h = content_hash_mix(h, x)
        out.append([i, ((target ^ h) - GOLDEN - (h << 6) - (h >> 2)) & M64])
    return out


def content_hash(array):
    h = 0
    for x in (ARRAY_KIND, len(array), *[v for e in array for v in (U64_KIND, e)]):
        h = content_hash_mix(h, x)
    return h


def test_the_solvers_collide_under_the_mixes():
    texts = short_texts_one_hash(50)
    assert len(set(texts)) == 50 and all(len(t.encode()) == 16 for t in texts)
    assert len({short_text_hash(t) for t in texts}) == 1
    for words in (2, 3):
        texts = std_texts_one_hash(50, words)
        assert len(set(texts)) == 50 and len({std_hash_state(t) for t in texts}) == 1
    numbers = doubles_one_slot(50)
    bits = np.array(numbers, dtype=np.float64).view(np.uint64) ^ u64(F64_KIND << 59)
    assert len(set(numbers)) == 50 and set((spread(fmix(bits)) & u64(8191)).tolist()) == {0}
    assert len({content_hash(a) for a in arrays_one_content_hash(50)}) == 1


# ------------------------------------------------------------ the shapes
def join_shape():
    """forall f in flows: exists e in entities: e.k = f.k"""
    inner = {"Quantifier": {"quantifier": "Exists", "variable": "e", "collection": var("entities"),
                            "condition": binary("Equal", mem("e", "k"), mem("f", "k"))}}
    return {"Quantifier": {"quantifier": "ForAll", "variable": "f", "collection": var("flows"), "condition": inner}}


def group_shape(key):
    """group flows by `key`: every group holds one flow at least."""
    count = {"Aggregation": {"function": "Count", "collection": var("g"), "field": None, "filter": None}}
    return {"GroupBy": {"variable": "g", "collection": var("flows"), "filter": None, "key": key,
                        "condition": binary("GreaterThanOrEqual", count, lit(1))}}


def join_graph_of(keys, n):
    """n entities keyed by the first n keys; n flows keyed by keys 1..n, so
    that the last flow's key is met by no entity and is looked up absent."""
    return join_graph(keys[:n], keys[1:n + 1])


def group_graph_of(keys, n):
    return join_graph([MISSING], keys[:n])


CASES = [
    ("join on 16-byte texts of one short-text hash", short_texts_one_hash, join_shape(), join_graph_of),
    ("join on 24-byte texts of one standard string hash", lambda c: std_texts_one_hash(c, 3), join_shape(),
     join_graph_of),
    ("join on doubles in one first-sight slot", doubles_one_slot, join_shape(), join_graph_of),
    ("join on 2-element arrays of one content hash", arrays_one_content_hash, join_shape(), join_graph_of),
    ("group by 16-byte texts of one short-text hash", short_texts_one_hash, group_shape(mem("g", "k")),
     group_graph_of),
    ("group by doubles in one first-sight slot", doubles_one_slot, group_shape(mem("g", "k")), group_graph_of),
    ("group walked item by item by 16-byte texts of one short-text or one standard string hash",
     texts_of_both_hashes, group_shape(var("g.k")), group_graph_of),
]


@pytest.mark.parametrize("label, solve, shape, graph_of", CASES, ids=[c[0] for c in CASES])
def test_crafted_keys_keep_the_probes_linear(hooks, label, solve, shape, graph_of):
    # Four times the crafted keys: at most 4.5 times the probes, where one
    # run holding every key would take sixteen times.
    keys = solve(4 * N + 1)
    text = policy(shape)
    probes = []
    for n in (N, 4 * N):
        # A fresh graph, traced first, so that its key columns are built
        # (and counted) by this evaluation.
        g = graph_of(keys, n)
        trace = hooks.evaluation_trace(g, text)
        probes.append(trace["work"]["probes"])
        assert trace["outcome"] == outcome_text(g, text), label
        if n == N:
            assert outcome(lambda: g.evaluate_policy(text)) == \
                outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)), label
    assert probes[0] > 0 and probes[1] <= 4.5 * probes[0], (label, probes)
