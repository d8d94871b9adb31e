"""MARROWQUILL_HASH_SEED fixes the process's hash key when it is a whole
number below 2**64; any other value is ignored for a random key, and the
import says so with a RuntimeWarning naming the variable and its value.
Each case imports the module in a fresh interpreter."""
import os
import subprocess
import sys

import pytest

# Prints the warnings of the import, one per line, then the keyed hash of a
# text under the key the import drew.
IMPORT = r"""
import os, warnings
with warnings.catch_warnings(record=True) as seen:
    warnings.simplefilter("always")
    import marrowquill
for w in seen:
    print(w.category.__name__, str(w.message))
os.environ["MARROWQUILL_TEST_HOOKS"] = "1"
import sys
del sys.modules["marrowquill"]
import marrowquill
print(sys.modules["_marrowquill_testing"].keyed_text_hash("entity"))
"""


def imported(seed):
    env = {k: v for k, v in os.environ.items() if k != "MARROWQUILL_HASH_SEED"}
    if seed is not None:
        env["MARROWQUILL_HASH_SEED"] = seed
    done = subprocess.run([sys.executable, "-c", IMPORT], env=env, capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    *said, key = done.stdout.splitlines()
    return said, int(key)


def expected_warning(seed):
    return ("RuntimeWarning MARROWQUILL_HASH_SEED=" + repr(seed) +
            " is not a whole number below 2**64 and is ignored: the hash key is drawn at random")


@pytest.mark.parametrize("seed", ["abc", "-1", "+5", " 5", "5 ", "1.5", "1e3", "0x10", "18446744073709551616",
                                  "99999999999999999999999", "7\u00e9"])
def test_a_malformed_seed_warns_and_the_key_stays_random(seed):
    first, second = imported(seed), imported(seed)
    assert first[0] == [expected_warning(seed)]
    assert second[0] == [expected_warning(seed)]
    # Drawn at random each time: two imports under the same text disagree.
    assert first[1] != second[1]


@pytest.mark.parametrize("seed", ["0", "42", "18446744073709551615"])
def test_a_whole_seed_fixes_the_key_silently(seed):
    first, second = imported(seed), imported(seed)
    assert first[0] == second[0] == []
    assert first[1] == second[1]


@pytest.mark.parametrize("seed", [None, ""])
def test_no_seed_draws_a_random_key_silently(seed):
    first, second = imported(seed), imported(seed)
    assert first[0] == second[0] == []
    assert first[1] != second[1]


def test_warnings_as_errors_stop_the_import():
    env = dict(os.environ, MARROWQUILL_HASH_SEED="seven")
    done = subprocess.run([sys.executable, "-W", "error::RuntimeWarning", "-c", "import marrowquill"], env=env,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 1
    assert done.stderr.splitlines()[-1] == "RuntimeWarning: " + expected_warning("seven").split(" ", 1)[1]
