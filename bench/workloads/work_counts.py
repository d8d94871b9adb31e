"""The work one evaluation counted (records read by its walks, index
entries, lookups, comparisons, hash-table probes), as its trace gives it,
to print beside a time: a time that grows faster than the counts shows work
the counts miss. The trace comes from the test-only module, loaded as the
tests load it."""
import importlib
import os
import sys


def test_hooks():
    """The test-only module, loaded beside the module already imported."""
    if "_marrowquill_testing" not in sys.modules:
        saved = sys.modules.pop("marrowquill", None)
        os.environ["MARROWQUILL_TEST_HOOKS"] = "1"
        try:
            importlib.import_module("marrowquill")
        finally:
            del os.environ["MARROWQUILL_TEST_HOOKS"]
            if saved is not None:
                sys.modules["marrowquill"] = saved
    return sys.modules["_marrowquill_testing"]


def work_text(graph, policy_json):
    """The counts of one traced evaluation of the policy over the graph, in
    the trace's order and under its names."""
    work = test_hooks().evaluation_trace(graph, policy_json)["work"]
    return " ".join(f"{name} {count}" for name, count in work.items())
