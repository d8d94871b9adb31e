"""Canonical-JSON SHA-256 hash of the ~10 MB document of json_hash_bench.cpp,
done the CPython way: json.loads, json.dumps(sort_keys=True, separators=(",", ":"))
and hashlib.sha256. Prints the timings and the hash to compare with the C++
benchmark's label."""

import hashlib
import json
import time

MASK = (1 << 64) - 1


def generate_document(records: int) -> str:
    state = 42

    def nxt() -> int:
        nonlocal state
        state = (state * 6364136223846793005 + 1442695040888963407) & MASK
        return state >> 33

    parts = ['{"schema":"bench/v1","records":[']
    for i in range(records):
        if i:
            parts.append(",")
        a, b, c, d = nxt(), nxt(), nxt(), nxt()
        parts.append(
            f'{{"id":"rec-{i:06d}","name":"Record number {a % 100000}'
            f' with a \\"quoted\\" part\\nand a second line","score":{b % 10000}.{c % 100:02d}'
            f',"count":{c % 1000000},"delta":-{d % 5000 + 1},"active":{"true" if a & 1 else "false"}'
            f',"tags":["alpha","t{b % 97}","zeta"]'
            f',"meta":{{"zone":"eu-{d % 7}","backup":null,"ratio":0.{a % 9 + 1},"Owner":"team {c % 31}"}}}}'
        )
    parts.append("]}")
    return "".join(parts)


def best_of(fn, runs: int = 5) -> float:
    best = float("inf")
    for _ in range(runs):
        t = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t)
    return best


def main() -> None:
    doc = generate_document(40000)
    value = json.loads(doc)

    def canonical_hash(v) -> str:
        text = json.dumps(v, sort_keys=True, separators=(",", ":"))
        return "sha256:" + hashlib.sha256(text.encode()).hexdigest()

    full = best_of(lambda: canonical_hash(json.loads(doc)))
    parse = best_of(lambda: json.loads(doc))
    dump_hash = best_of(lambda: canonical_hash(value))
    print(f"document: {len(doc) / 1e6:.2f} MB")
    print(f"CPython parse+canonicalize+hash: {full * 1e3:8.1f} ms")
    print(f"CPython parse:                   {parse * 1e3:8.1f} ms")
    print(f"CPython canonicalize+hash:       {dump_hash * 1e3:8.1f} ms")
    print(f"hash: {canonical_hash(value)}")


if __name__ == "__main__":
    main()
