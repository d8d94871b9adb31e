import marrowquill


def test_version():
    assert marrowquill.__version__ == "0.17.0"
