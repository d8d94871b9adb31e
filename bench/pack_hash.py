"""compute_pack_hash of a generated pack of about 10 MB (20k concepts)
against the same job in plain Python: json.loads, the hashing form, the
sorts, canonical json.dumps and hashlib. Prints MB/s of both and the ratio."""

import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
from pack_fixtures import REF, alias, concept, pack, python_pack_hash  # noqa: E402

import marrowquill  # noqa: E402
from workloads.timing import best_of


def generated_pack(n: int) -> str:
    concepts, aliases = [], []
    for i in range(n - 1, -1, -1):
        refs = [dict(REF, uri=f"file://model/{i % 50}.qel", start_byte=i * 40 + k) for k in (1,)]
        concepts.append(concept(
            f"concept-{i:06d}", f"Concept Number {i}", status="active",
            text=f"The {i}th concept, with a \"quoted\" wörd.",
            source_refs=refs,
            examples=[f"example {i} {k}" for k in (2, 1)],
            counterexamples=[f"counter {i}"],
            valid_contexts=["ops"],
        ))
        aliases.append(alias(f"Alias {i}", f"alias {i}", f"concept-{i:06d}"))
    return json.dumps(pack(concepts=concepts, aliases=aliases), separators=(",", ":"), ensure_ascii=False)


def main() -> None:
    text = generated_pack(20000)
    mb = len(text.encode()) / 1e6
    ours = best_of(lambda: marrowquill.compute_pack_hash(text))
    ref = best_of(lambda: python_pack_hash(text))
    assert marrowquill.compute_pack_hash(text) == python_pack_hash(text)
    print(f"pack: {mb:.2f} MB, 20000 concepts")
    print(f"compute_pack_hash      {ours * 1e3:8.1f} ms  {mb / ours:7.1f} MB/s")
    print(f"plain Python           {ref * 1e3:8.1f} ms  {mb / ref:7.1f} MB/s")
    print(f"ratio (Python / ours)  {ref / ours:8.2f}")


if __name__ == "__main__":
    main()
