"""NamespaceRegistry and NamespaceBinding end to end on temporary trees:
finding and loading a registry, the namespace of one path, the bindings of
every file below the root, and the failures of each."""
import os
import pathlib

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import marrowquill as mq

REGISTRY = ".qel-registry.toml"


def registry_text(entries, default=None):
    lines = ["version = 1"]
    if default is not None:
        lines.append(f'default_namespace = "{default}"')
    for name, patterns in entries:
        quoted = ", ".join(f"'{p}'" for p in patterns)
        lines += ["[[namespaces]]", f'namespace = "{name}"', f"patterns = [{quoted}]"]
    return "\n".join(lines) + "\n"


def make_tree(root, files=(), entries=(), default=None):
    root.mkdir(parents=True, exist_ok=True)
    for f in files:
        path = root / f
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text("")
    (root / REGISTRY).write_text(registry_text(entries, default))
    return mq.NamespaceRegistry.from_file(str(root / REGISTRY))


def bindings(registry, fail=False):
    return [(b.path, b.namespace) for b in registry.resolve_files(fail)]


def canonical(path):
    return os.path.realpath(path)


# ------------------------------------------------------------- loading


def test_from_file_defaults_and_root(tmp_path):
    reg = make_tree(tmp_path / "p", entries=[("sales", ["sales/**"])])
    assert reg.default_namespace == "default"
    assert reg.root == canonical(tmp_path / "p")
    named = make_tree(tmp_path / "q", entries=[("sales", ["sales/**"])], default="base")
    assert named.default_namespace == "base"


def test_root_is_canonical_when_reached_through_a_link(tmp_path):
    make_tree(tmp_path / "real" / "p", entries=[("a", ["a/**"])])
    os.symlink(tmp_path / "real", tmp_path / "via")
    reg = mq.NamespaceRegistry.from_file(str(tmp_path / "via" / "p" / "." / ".." / "p" / REGISTRY))
    assert reg.root == canonical(tmp_path / "real" / "p")
    assert ".." not in reg.root.split("/") and os.path.isabs(reg.root)


def test_from_file_on_a_bare_name_reads_the_working_directory(tmp_path, monkeypatch):
    make_tree(tmp_path / "p", entries=[("a", ["a/**"])])
    monkeypatch.chdir(tmp_path / "p")
    reg = mq.NamespaceRegistry.from_file(REGISTRY)
    assert reg.root == canonical(tmp_path / "p")


def test_from_file_failures_are_runtime_errors(tmp_path):
    with pytest.raises(RuntimeError, match="^IO error: "):
        mq.NamespaceRegistry.from_file(str(tmp_path / "absent.toml"))
    (tmp_path / "v2.toml").write_text("version = 2\n")
    with pytest.raises(RuntimeError) as e:
        mq.NamespaceRegistry.from_file(str(tmp_path / "v2.toml"))
    assert str(e.value) == "Unsupported registry version 2"
    (tmp_path / "bad.toml").write_text('version = 1\n[[namespaces]]\nnamespace = "x"\npatterns = ["src/[a"]\n')
    with pytest.raises(RuntimeError, match=r"^Invalid pattern 'src/\[a' for namespace 'x': "):
        mq.NamespaceRegistry.from_file(str(tmp_path / "bad.toml"))


def test_discover_from_three_levels_below(tmp_path):
    make_tree(tmp_path / "p", files=["a/b/c/x.qel"], entries=[("a", ["a/**"])])
    for start in ["a/b/c/x.qel", "a/b/c", "a/b/c/../c"]:
        reg = mq.NamespaceRegistry.discover(str(tmp_path / "p" / start))
        assert reg is not None and reg.root == canonical(tmp_path / "p")


def test_discover_passes_over_a_directory_named_like_the_registry(tmp_path):
    make_tree(tmp_path / "p", files=["a/b/x.qel"], entries=[("a", ["a/**"])])
    (tmp_path / "p" / "a" / REGISTRY).mkdir()
    reg = mq.NamespaceRegistry.discover(str(tmp_path / "p" / "a" / "b"))
    assert reg.root == canonical(tmp_path / "p")


def test_discover_finds_nothing_above_a_bare_tree(tmp_path):
    start = pathlib.Path(canonical(tmp_path))
    if any((d / REGISTRY).is_file() for d in [start, *start.parents]):
        pytest.skip("a registry file lies above the temporary directory")
    (tmp_path / "d").mkdir()
    assert mq.NamespaceRegistry.discover(str(tmp_path / "d")) is None


def test_discover_raises_for_a_missing_path_and_a_broken_registry(tmp_path):
    with pytest.raises(RuntimeError, match="^IO error: "):
        mq.NamespaceRegistry.discover(str(tmp_path / "nowhere"))
    (tmp_path / REGISTRY).write_text("version = [\n")
    (tmp_path / "d").mkdir()
    with pytest.raises(RuntimeError, match="^Failed to parse registry: "):
        mq.NamespaceRegistry.discover(str(tmp_path / "d"))


# ------------------------------------------------------- namespace_for


@pytest.fixture
def sales_billing(tmp_path):
    files = ["src/top.qel", "src/billing/inv.qel", "docs/x.md"]
    return make_tree(tmp_path / "p", files, [("sales", ["src/**"]), ("billing", ["src/billing/**"])])


def test_more_specific_entry_wins_in_both_operations(sales_billing):
    reg = sales_billing
    assert reg.namespace_for("src/billing/inv.qel", False) == "billing"
    assert reg.namespace_for("src/top.qel", False) == "sales"
    assert reg.namespace_for("docs/x.md", False) == "default"
    root = reg.root
    assert bindings(reg) == [
        (f"{root}/src/billing", "sales"),
        (f"{root}/src/billing/inv.qel", "billing"),
        (f"{root}/src/top.qel", "sales"),
    ]


def test_ties_take_the_smallest_name_or_fail(tmp_path):
    reg = make_tree(tmp_path / "p", ["src/x.qel"], [("b", ["src/*.qel"]), ("a", ["src/**"])])
    for flag in (False, None):
        assert reg.namespace_for("src/x.qel", flag) == "a"
        assert bindings(reg, flag) == [(f"{reg.root}/src/x.qel", "a")]
    with pytest.raises(RuntimeError) as e:
        reg.namespace_for("./src/x.qel", True)
    assert str(e.value) == "File './src/x.qel' matched multiple namespaces: a, b"
    with pytest.raises(RuntimeError) as e:
        reg.resolve_files(True)
    assert str(e.value) == f"File '{reg.root}/src/x.qel' matched multiple namespaces: a, b"


def test_paths_outside_the_root_get_the_default(tmp_path):
    reg = make_tree(tmp_path / "p", ["src/a.qel"], [("all", ["**"])], default="outside")
    (tmp_path / "other.qel").write_text("")
    assert reg.namespace_for(str(tmp_path / "other.qel"), False) == "outside"
    assert reg.namespace_for("../other.qel", False) == "outside"
    assert reg.namespace_for("src/../../p/src/a.qel", False) == "all"
    assert reg.namespace_for(str(tmp_path / "p" / "src" / "a.qel"), False) == "all"


def test_relative_paths_are_read_from_the_root(tmp_path, monkeypatch):
    reg = make_tree(tmp_path / "p", ["src/a.qel"], [("src", ["src/*.qel"])])
    (tmp_path / "elsewhere" / "src").mkdir(parents=True)
    monkeypatch.chdir(tmp_path / "elsewhere")
    assert reg.namespace_for("src/a.qel", False) == "src"
    # A link in the root pointing back out is followed to where it leads.
    os.symlink(tmp_path / "elsewhere", tmp_path / "p" / "out")
    assert reg.namespace_for("out/src/a.qel", False) == "default"


def test_missing_files_inside_the_root_are_matched_by_text(tmp_path):
    reg = make_tree(tmp_path / "p", [], [("src", ["src/**"]), ("bare", ["*.qel"])])
    assert reg.namespace_for("src/not/there.qel", False) == "src"
    assert reg.namespace_for(f"{reg.root}/src/new.qel", False) == "src"
    assert reg.namespace_for("new.qel", False) == "bare"


def test_pattern_readings_differ_between_the_operations(tmp_path):
    files = ["top.qel", "src/a.qel", "src/x/y.qel"]
    star = make_tree(tmp_path / "star", files, [("s", ["*"])])
    assert star.namespace_for("src/x/y.qel", False) == "s"
    assert bindings(star) == [(f"{star.root}/{REGISTRY}", "s"), (f"{star.root}/src", "s"),
                              (f"{star.root}/top.qel", "s")]
    ext = make_tree(tmp_path / "ext", files, [("q", ["*.qel"])])
    assert ext.namespace_for("src/x/y.qel", False) == "q"
    assert [p for p, _ in bindings(ext)] == [f"{ext.root}/{f}" for f in ["src/a.qel", "src/x/y.qel", "top.qel"]]
    one = make_tree(tmp_path / "one", files, [("q", ["src/*.qel"])])
    assert one.namespace_for("src/x/y.qel", False) == "q"
    assert bindings(one) == [(f"{one.root}/src/a.qel", "q")]


# -------------------------------------------------------- resolve_files


def test_directory_patterns_bind_directories_too(tmp_path):
    reg = make_tree(tmp_path / "p", ["sales/q1/a.qel", "sales/b.qel"], [("sales", ["sales/**"])])
    assert bindings(reg) == [
        (f"{reg.root}/sales/b.qel", "sales"),
        (f"{reg.root}/sales/q1", "sales"),
        (f"{reg.root}/sales/q1/a.qel", "sales"),
    ]


def test_negated_and_comment_patterns_bind_nothing(tmp_path):
    reg = make_tree(tmp_path / "p", ["a.qel", "#b.qel"], [("n", ["!a.qel", "!*", "#b.qel"])])
    assert reg.resolve_files(False) == []


def test_links_are_bound_but_never_walked(tmp_path):
    reg = make_tree(tmp_path / "p", ["real/a.qel"], [("all", ["**"])])
    (tmp_path / "outside").mkdir()
    (tmp_path / "outside" / "hidden.qel").write_text("")
    os.symlink(tmp_path / "outside", tmp_path / "p" / "linked")
    paths = [p for p, _ in bindings(reg)]
    assert f"{reg.root}/linked" in paths
    assert not any(p.startswith(f"{reg.root}/linked/") for p in paths)


def test_hidden_entries_and_the_registry_itself_are_bound(tmp_path):
    reg = make_tree(tmp_path / "p", [".env", "src/.hidden", "src/a.qel"], [("dot", [".*"])])
    assert [p for p, _ in bindings(reg)] == [f"{reg.root}/{f}" for f in [".env", REGISTRY, "src/.hidden"]]


def test_entries_sharing_a_name(tmp_path):
    reg = make_tree(tmp_path / "p", ["src/a.qel"], [("x", ["src/*.qel"]), ("x", ["src/*"])])
    assert bindings(reg, True) == [(f"{reg.root}/src/a.qel", "x")]
    with pytest.raises(RuntimeError) as e:
        reg.namespace_for("src/a.qel", True)
    assert str(e.value) == "File 'src/a.qel' matched multiple namespaces: x, x"


def test_bindings_sort_by_path_components(tmp_path):
    reg = make_tree(tmp_path / "p", ["a/b", "a-b", "a.c"], [("n", ["a*", "a/b"])])
    assert [p for p, _ in bindings(reg)] == [f"{reg.root}/{f}" for f in ["a", "a/b", "a-b", "a.c"]]


def test_unmatched_files_are_absent(sales_billing):
    assert all(not p.endswith("docs/x.md") for p, _ in bindings(sales_billing))


def test_escaped_backslash_before_a_trailing_slash(tmp_path):
    # "\\" is one literal "\", so the "/" after it restricts the pattern to
    # directories: the directory named a\ is bound, the file of that name not.
    reg = make_tree(tmp_path / "p", ["a\\/f.qel", "b/a\\"], [("n", ["a\\\\/"])])
    assert bindings(reg) == [(canonical(tmp_path / "p" / "a\\"), "n")]


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads every directory")
def test_unreadable_directory_is_walk_failure(tmp_path):
    reg = make_tree(tmp_path / "p", ["locked/a.qel"], [("n", ["**"])])
    os.chmod(tmp_path / "p" / "locked", 0)
    try:
        with pytest.raises(RuntimeError, match="^Failed to walk globbed files: "):
            reg.resolve_files(False)
    finally:
        os.chmod(tmp_path / "p" / "locked", 0o755)


# ------------------------------------------------------------ arguments


def test_fail_on_ambiguity_is_required_but_may_be_none(sales_billing):
    reg = sales_billing
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'fail_on_ambiguity'"):
        reg.resolve_files()
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'fail_on_ambiguity'"):
        reg.namespace_for("src/a.qel")
    with pytest.raises(TypeError) as e:
        reg.resolve_files(1)
    assert e.value.__notes__ == ["while processing 'fail_on_ambiguity'"]
    assert len(reg.resolve_files(np.bool_(True))) == 3
    assert reg.namespace_for(path="src/top.qel", fail_on_ambiguity=None) == "sales"


@pytest.mark.parametrize("bad", [b"src/a.qel", pathlib.PurePosixPath("src/a.qel")])
def test_paths_must_be_text(sales_billing, bad):
    calls = [lambda: mq.NamespaceRegistry.discover(bad), lambda: mq.NamespaceRegistry.from_file(bad),
             lambda: sales_billing.namespace_for(bad, False)]
    for call in calls:
        with pytest.raises(TypeError) as e:
            call()
        assert e.value.__notes__ == ["while processing 'path'"]


def test_text_signatures_and_read_only_properties(sales_billing):
    R = mq.NamespaceRegistry
    assert R.discover.__text_signature__ == "(path)"
    assert R.from_file.__text_signature__ == "(path)"
    assert R.namespace_for.__text_signature__ == "($self, path, fail_on_ambiguity)"
    assert R.resolve_files.__text_signature__ == "($self, fail_on_ambiguity)"
    with pytest.raises(AttributeError):
        sales_billing.root = "/"
    binding = sales_billing.resolve_files(False)[0]
    assert isinstance(binding, mq.NamespaceBinding)
    with pytest.raises(AttributeError):
        binding.namespace = "x"


# ---------------------------------------------------------------- mends


def test_nul_in_any_path_argument_is_refused(sales_billing, tmp_path):
    message = "^IO error: path contains a NUL byte$"
    reg_file = f"{sales_billing.root}/{REGISTRY}"
    for call in [lambda: mq.NamespaceRegistry.discover(reg_file + "\0/x"),
                 lambda: mq.NamespaceRegistry.from_file(reg_file + "\0.bak"),
                 lambda: sales_billing.namespace_for("src/billing/inv.qel\0", False)]:
        with pytest.raises(RuntimeError, match=message):
            call()


def test_paths_leaving_the_root_get_the_default_whether_or_not_they_exist(tmp_path):
    reg = make_tree(tmp_path / "p", [], [("all", ["**", "../*"])])
    (tmp_path / "outside").mkdir()
    os.symlink(tmp_path / "outside", tmp_path / "p" / "link")
    assert reg.namespace_for("../x.qel", True) == "default"
    assert reg.namespace_for("link/new.qel", True) == "default"
    assert reg.namespace_for("link/../inside.qel", True) == "default"  # the link's parent is outside
    assert reg.namespace_for("still/inside.qel", True) == "all"


def test_link_loop_under_the_root(tmp_path):
    reg = make_tree(tmp_path / "p", ["src/a.qel"], [("all", ["**"])])
    os.symlink("loop", tmp_path / "p" / "loop")
    assert reg.namespace_for("loop/x.qel", False) == "all"
    assert f"{reg.root}/loop" in [p for p, _ in bindings(reg)]


def test_registry_that_is_not_a_regular_file_fails_at_once(tmp_path):
    fifo = tmp_path / "fifo.toml"
    os.mkfifo(fifo)
    with pytest.raises(RuntimeError, match="^IO error: .*not a regular file"):
        mq.NamespaceRegistry.from_file(str(fifo))
    with pytest.raises(RuntimeError, match="^IO error: "):
        mq.NamespaceRegistry.from_file("/dev/zero")
    with pytest.raises(RuntimeError, match="^IO error: "):
        mq.NamespaceRegistry.from_file(str(tmp_path))
    big = tmp_path / "big.toml"
    with open(big, "wb") as f:
        f.truncate(16 * 1024 * 1024 + 1)
    with pytest.raises(RuntimeError, match="^IO error: .*larger than 16 MiB"):
        mq.NamespaceRegistry.from_file(str(big))


# ---------------------------------------------------------- random files

FUZZ = settings(max_examples=300, deadline=None, derandomize=True,
                suppress_health_check=[HealthCheck.too_slow, HealthCheck.function_scoped_fixture])

TOML_BITS = st.sampled_from([
    "version = 1\n", "version = 2\n", "[[namespaces]]\n", 'namespace = "a"\n', 'patterns = ["a/**"]\n',
    "patterns = []\n", 'namespaces = [["x", ["*"]]]\n', "a.b.c = 1\n", "[t]\n", '"q" = """x\n"""\n',
    "[", "]", "{", "}", "=", ",", ".", '"', "'", "#", "\n", "\\", "\u00e9", "**", "[!", "{a,",
])


def _load_or_runtime_error(path, data):
    path.write_bytes(data)
    try:
        reg = mq.NamespaceRegistry.from_file(str(path))
    except RuntimeError:
        return
    reg.namespace_for("a/b.qel", None)
    assert isinstance(reg.default_namespace, str)


@FUZZ
@given(st.lists(st.one_of(TOML_BITS, st.text(max_size=8)), max_size=30))
def test_arbitrary_text_loads_or_raises_runtime_error(tmp_path, parts):
    _load_or_runtime_error(tmp_path / REGISTRY, "".join(parts).encode("utf-8", "surrogatepass"))


@FUZZ
@given(st.binary(max_size=200))
def test_arbitrary_bytes_load_or_raise_runtime_error(tmp_path, data):
    _load_or_runtime_error(tmp_path / REGISTRY, data)


def _deep_file(root, depth=20, width=250):
    """A file below directories nested beyond the longest path the system
    opens by name, made one level at a time relative to the last."""
    fd = os.open(root, os.O_RDONLY)
    try:
        for _ in range(depth):
            os.mkdir("d" * width, dir_fd=fd)
            inner = os.open("d" * width, os.O_RDONLY, dir_fd=fd)
            os.close(fd)
            fd = inner
        os.close(os.open("deep.qel", os.O_CREAT | os.O_WRONLY, dir_fd=fd))
    finally:
        os.close(fd)
    return "/".join(["d" * width] * depth + ["deep.qel"])


def test_walk_reaches_below_the_path_length_limit(tmp_path):
    reg = make_tree(tmp_path / "p", ["a.qel"], [("n", ["*.qel"])])
    deep = _deep_file(tmp_path / "p")
    assert [p for p, _ in bindings(reg)] == [f"{reg.root}/a.qel", f"{reg.root}/{deep}"]


def test_non_ascii_names_and_patterns(tmp_path):
    root = tmp_path / "p"
    (root / "über").mkdir(parents=True)
    (root / "über" / "a.qel").write_text("")
    (root / REGISTRY).write_text("version = 1 # ünïcode\n[[namespaces]]\nnamespace = 'Wörter'\n"
                                 "patterns = ['über/**']\n", encoding="utf-8")
    reg = mq.NamespaceRegistry.from_file(str(root / REGISTRY))
    assert reg.namespace_for("über/a.qel", True) == "Wörter"
    assert bindings(reg) == [(f"{reg.root}/über/a.qel", "Wörter")]
