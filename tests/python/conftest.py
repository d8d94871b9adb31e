import importlib
import re

import pytest

# An object's address in a test id differs from one process to the next:
# the workers of a parallel run would each collect other tests, and `--lf`
# would find none of the ones that failed.
ADDRESS = re.compile(r" at 0x[0-9a-fA-F]+")


def pytest_collection_modifyitems(items):
    unstable = [item.nodeid for item in items if ADDRESS.search(item.nodeid)]
    if unstable:
        raise pytest.UsageError("test ids holding an object's address (give the parameters ids):\n  " +
                                "\n  ".join(unstable[:10]))


@pytest.fixture(scope="session")
def mq():
    return importlib.import_module("marrowquill")
