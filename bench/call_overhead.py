"""Call overhead through the binding framework against comparable built-in
calls of CPython. Uses the test-only module (MARROWQUILL_TEST_HOOKS=1), whose
methods are real framework entries with trivial bodies."""
import os
import sys
import timeit

os.environ["MARROWQUILL_TEST_HOOKS"] = "1"
import marrowquill as mq  # noqa: E402

t = sys.modules["_marrowquill_testing"]

probe = t.Probe("abc")
d = {1: 2}
n = 12345
s = "abc"
member = mq.ApprovalState.Approved

CASES = [
    # (label, framework statement, built-in statement)
    ("no-arg method", "probe.length()", "n.bit_length()"),
    ("two-arg method, any values", "probe.two(1, 2)", "d.get(1, 2)"),
    ("two-arg function, text kinds", "t.concat('a', 'b')", "s.replace('a', 'b')"),
    ("enum __int__", "int(member)", "int(n)"),
    ("enum __repr__", "repr(member)", "repr(n)"),
    ("enum == int", "member == 1", "n == 1"),
]


def best(stmt, number=200_000, repeat=7):
    env = dict(globals())
    return min(timeit.repeat(stmt, globals=env, number=number, repeat=repeat)) / number * 1e9


print(f"{'case':32} {'framework ns':>13} {'built-in ns':>12} {'ratio':>6}")
for label, ours, theirs in CASES:
    a, b = best(ours), best(theirs)
    print(f"{label:32} {a:13.1f} {b:12.1f} {a / b:6.2f}   ({ours}  vs  {theirs})")
