"""Graph.parse from Python on generated models of 1k, 10k and 100k
declarations: the time per declaration should stay flat as models grow.
parse_to_ast_json of the same texts is shown alongside."""

import marrowquill as mq
from workloads import qel_model
from workloads.timing import best_of


print(f"{'declarations':>12} {'source KiB':>10} {'parse ms':>10} {'us/decl':>8} {'ast_json ms':>12} {'us/decl':>8}")
for n in (1_000, 10_000, 100_000):
    text = qel_model(n)
    runs = 7 if n < 100_000 else 3
    g = mq.Graph.parse(text)
    assert g.entity_count() == 3 * n // 10 and g.flow_count() == 2 * n // 10
    parse = best_of(lambda: mq.Graph.parse(text), runs)
    to_json = best_of(lambda: mq.Graph.parse_to_ast_json(text), runs)
    print(f"{n:>12} {len(text) / 1024:>10.0f} {parse * 1e3:>10.1f} {parse / n * 1e6:>8.2f}"
          f" {to_json * 1e3:>12.1f} {to_json / n * 1e6:>8.2f}")
