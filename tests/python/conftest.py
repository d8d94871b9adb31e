import importlib

import pytest


@pytest.fixture(scope="session")
def mq():
    return importlib.import_module("marrowquill")
