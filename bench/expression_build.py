"""Building a deep expression chain from Python with the Expression
builders, against the same chain built as nested tuples in plain Python.
Each builder call should cost the same however deep its operands are, so
the cost per level stays flat from 2k to 20k levels. CPU time, best of N
(`--runs N`, default 3); the chain is released inside the timing."""
import sys

import marrowquill as mq
from workloads.timing import best_of

E = mq.Expression
AND, OR = mq.BinaryOp.And, mq.BinaryOp.Or


def ours(depth):
    y = E.variable("y")
    e = E.variable("x0")
    for i in range(1, depth + 1):
        e = E.binary(AND if i % 2 else OR, e, y)
    del e


def reference(depth):
    y = ("Variable", "y")
    e = ("Variable", "x0")
    for i in range(1, depth + 1):
        e = ("Binary", "And" if i % 2 else "Or", e, y)
    del e


def main():
    runs = int(sys.argv[sys.argv.index("--runs") + 1]) if "--runs" in sys.argv else 3
    for depth in (2_000, 20_000):
        a, b = (best_of(lambda: fn(depth), runs, cpu=True) for fn in (ours, reference))
        print(f"Expression.binary chain, {depth:>6} deep: ours {a * 1e3:9.2f} ms ({a / depth * 1e9:7.0f} ns/level) "
              f"vs nested tuples {b * 1e3:7.2f} ms ({b / depth * 1e9:5.0f} ns/level): ratio {b / a:6.3f}")


if __name__ == "__main__":
    main()
