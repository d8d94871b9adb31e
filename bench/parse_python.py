"""Graph.parse from Python on generated models of 1k, 10k and 100k
declarations: the time per declaration should stay flat as models grow.
parse_to_ast_json of the same texts is shown alongside."""
import time

import marrowquill as mq


def model(declarations):
    """A model of `declarations` declarations in groups of ten: three
    entities, two resources, two flows, a role, an entity instance and a
    policy."""
    lines = ['@namespace "bench"', '@version "1.0.0"']
    for g in range(declarations // 10):
        lines += [
            f'entity "Plant{g}"', f'entity "Depot{g}" in stores', f'entity "Shop{g}" v1.2.0 @replaces "Kiosk{g}"',
            f'resource "Part{g}" kg', f'resource "Box{g}"',
            f'flow "Part{g}" from "Plant{g}" to "Depot{g}" quantity {g}.5',
            f'flow "Box{g}" @lane "{g % 7}" from "Depot{g}" to "Shop{g}" quantity 12',
            f'role "Buyer{g}"',
            f'instance stock{g} of "Plant{g}" {{ count: {g}, label: "p{g}", weight: 4 "kg" }}',
            f'policy Limit{g} as: forall f in flows: (f.quantity >= 0 and f.quantity < {g + 1000})',
        ]
    return "\n".join(lines) + "\n"


def best_of(fn, runs):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


print(f"{'declarations':>12} {'source KiB':>10} {'parse ms':>10} {'us/decl':>8} {'ast_json ms':>12} {'us/decl':>8}")
for n in (1_000, 10_000, 100_000):
    text = model(n)
    runs = 7 if n < 100_000 else 3
    g = mq.Graph.parse(text)
    assert g.entity_count() == 3 * n // 10 and g.flow_count() == 2 * n // 10
    parse = best_of(lambda: mq.Graph.parse(text), runs)
    to_json = best_of(lambda: mq.Graph.parse_to_ast_json(text), runs)
    print(f"{n:>12} {len(text) / 1024:>10.0f} {parse * 1e3:>10.1f} {parse / n * 1e6:>8.2f}"
          f" {to_json * 1e3:>12.1f} {to_json / n * 1e6:>8.2f}")
