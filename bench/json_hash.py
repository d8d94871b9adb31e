"""Canonical-JSON SHA-256 hash of the ~10 MB document of json_hash_bench.cpp,
done the CPython way: json.loads, json.dumps(sort_keys=True, separators=(",", ":"))
and hashlib.sha256. Prints the timings and the hash to compare with the C++
benchmark's label; when the C++ benchmark is built next to this run (make
bench), it is run too and the rows print ours vs CPython as a ratio."""

import hashlib
import json
import os
import subprocess
from workloads.timing import best_of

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


def main() -> None:
    doc = generate_document(40000)
    value = json.loads(doc)

    def canonical_hash(v) -> str:
        text = json.dumps(v, sort_keys=True, separators=(",", ":"))
        return "sha256:" + hashlib.sha256(text.encode()).hexdigest()

    full = best_of(lambda: canonical_hash(json.loads(doc)), 5, cpu=True)
    parse = best_of(lambda: json.loads(doc), 5, cpu=True)
    dump_hash = best_of(lambda: canonical_hash(value), 5, cpu=True)
    print(f"document: {len(doc) / 1e6:.2f} MB")
    print(f"CPython parse+canonicalize+hash: {full * 1e3:8.1f} ms")
    print(f"CPython parse:                   {parse * 1e3:8.1f} ms")
    print(f"CPython canonicalize+hash:       {dump_hash * 1e3:8.1f} ms")
    print(f"hash: {canonical_hash(value)}")
    ours = run_ours()
    if ours is None:
        return
    rows = (
        ("parse+canonicalize+hash", "BM_ParseCanonicalizeHash", full),
        ("parse", "BM_Parse", parse),
        ("canonicalize+hash", "BM_CanonicalizeHash", dump_hash),
    )
    for label, name, reference in rows:
        if name in ours:
            print(f"{label}: ours {ours[name]:.1f} ms vs CPython {reference * 1e3:.1f} ms: {reference * 1e3 / ours[name]:.1f}x")
    if "BM_Sha256Alone" in ours and "BM_CanonicalizeHash" in ours:
        print(
            f"canonicalize+hash vs SHA-256 alone: {ours['BM_CanonicalizeHash']:.1f} ms vs "
            f"{ours['BM_Sha256Alone']:.1f} ms: {ours['BM_CanonicalizeHash'] / ours['BM_Sha256Alone']:.2f}x"
        )


def run_ours():
    """Best CPU ms per row of the C++ benchmark, or None when it is not built."""
    here = os.path.dirname(os.path.abspath(__file__))
    binary = os.environ.get("JSON_HASH_BENCH", os.path.join(here, "..", "build-bench", "bench", "json_hash_bench"))
    if not os.access(binary, os.X_OK):
        return None
    out = subprocess.run(
        [binary, "--benchmark_repetitions=5", "--benchmark_format=json"], capture_output=True, text=True, check=True
    ).stdout
    best = {}
    for row in json.loads(out)["benchmarks"]:
        if row.get("run_type") == "iteration":
            best[row["run_name"]] = min(best.get(row["run_name"], float("inf")), row["cpu_time"])
    return best


if __name__ == "__main__":
    main()
