"""Keys crafted to share one value of the standard library's string hash
(libstdc++'s 64-bit `std::hash<std::string_view>`, seed 0xc70f6907), the
hash every text-keyed table used before its hash was keyed per process.

For a 16-byte text with words `a` and `b`, the hash is a bijection of
`((h0 ^ D(a)) * mul ^ D(b)) * mul`, where `D(x) = sm(x * mul) * mul`,
`sm(v) = v ^ (v >> 47)` and `h0 = seed ^ 16 * mul`. `D` is invertible
(`sm` is its own inverse), so for any `a` the `b` that gives a chosen
value is solved for; a pair is kept when both words are printable."""
import numpy as np

M64 = (1 << 64) - 1
MUL = 0xc6a4a7935bd1e995
MUL_INVERSE = pow(MUL, -1, 1 << 64)
SEED = 0xc70f6907
# Printable, and neither a quote nor a backslash, so that a text stands in
# a QEL string or a JSON key as it is.
ALPHABET = np.frombuffer(bytes(c for c in range(0x21, 0x7f) if c not in b'"\\'), dtype=np.uint8)


def _shift_mix(v):
    return v ^ (v >> np.uint64(47))


def std_hash(text):
    """The libstdc++ hash of a 16-byte text, to check the solver."""
    data = text.encode()
    assert len(data) == 16
    a, b = int.from_bytes(data[:8], "little"), int.from_bytes(data[8:], "little")
    d = lambda x: (lambda v: (v ^ (v >> 47)) * MUL & M64)(x * MUL & M64)  # noqa: E731
    h = (SEED ^ (16 * MUL)) & M64
    h = ((h ^ d(a)) * MUL) & M64
    h = ((h ^ d(b)) * MUL) & M64
    h = ((h ^ (h >> 47)) * MUL) & M64
    return h ^ (h >> 47)


def colliding_texts(count, seed=1):
    """`count` distinct 16-byte texts that share one standard string hash."""
    rng = np.random.default_rng(seed)
    allowed = np.zeros(256, dtype=bool)
    allowed[ALPHABET] = True
    mul, mul_inverse = np.uint64(MUL), np.uint64(MUL_INVERSE)
    h0 = np.uint64((SEED ^ (16 * MUL)) & M64)
    target = np.uint64(0x5EED5EED5EED5EED)
    out, seen = [], set()
    while len(out) < count:
        a_bytes = ALPHABET[rng.integers(0, len(ALPHABET), size=(1 << 20, 8))]
        a = a_bytes.view("<u8").ravel()
        with np.errstate(over="ignore"):
            t = (h0 ^ (_shift_mix(a * mul) * mul)) * mul
            b = _shift_mix((target ^ t) * mul_inverse) * mul_inverse
        b_bytes = b.astype("<u8").view(np.uint8).reshape(-1, 8)
        for i in np.nonzero(allowed[b_bytes].all(axis=1))[0]:
            text = (a_bytes[i].tobytes() + b_bytes[i].tobytes()).decode()
            if text not in seen:
                seen.add(text)
                out.append(text)
                if len(out) == count:
                    break
    return out


def random_texts(count, seed=2):
    """`count` distinct 16-byte texts drawn from the same alphabet."""
    rng = np.random.default_rng(seed)
    out = set()
    while len(out) < count:
        out.add(ALPHABET[rng.integers(0, len(ALPHABET), size=16)].tobytes().decode())
    return sorted(out)
