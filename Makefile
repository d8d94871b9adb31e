# make       : print these commands
# make demo  : set up, build the module, run examples/quickstart.py
# make test  : set up, build everything, check the includes against the layer
#              map (scripts/check_layers.py) and every hash table against the
#              keyed hash (scripts/check_hash_tables.py), run every test
#              (examples included); the C++ suites and pytest each run
#              across JOBS processes
# make bench : build and run the benchmarks
# make test-asan : every test against an AddressSanitizer + UBSan build
# make fuzz  : run each fuzz target under libFuzzer (FUZZ_TIME seconds each,
#              FUZZ_TARGETS names a subset); crashes land in build-fuzz/crashes/
# JOBS=n sets the parallel build and test jobs (default: every processor);
# WERROR=OFF lets a warning in src/ pass (default ON: it stops the build).
BUILD   ?= build
PY      := .venv/bin/python
JOBS    ?= $(shell nproc)
WERROR  ?= ON
# pytest-xdist: an idle worker takes queued tests from a busy one, so that
# the few long property tests do not leave the others waiting at the end.
PYTEST_WORKERS = -n $(JOBS) --dist worksteal
CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=Release -DPython_EXECUTABLE=$(CURDIR)/.venv/bin/python \
  -DMARROWQUILL_WERROR=$(WERROR)

.PHONY: help setup build build-module test demo bench test-asan fuzz clean

help:
	@echo "make demo        set up, build the module, run examples/quickstart.py"
	@echo "make test        set up, build everything, run every test and example"
	@echo "make test-asan   the same tests against an AddressSanitizer + UBSan build"
	@echo "make fuzz        run every fuzz target under libFuzzer, FUZZ_TIME (60) s each"
	@echo "make bench       build and run the benchmarks"
	@echo "make setup       install what the build and the tests need"
	@echo "Options: JOBS=n build and test jobs (default $(JOBS)), WERROR=OFF (warnings in src/ do not stop the build)"

setup:
	@scripts/setup.sh

# Configures build folder $(1) with flags $(2), again whenever the flags differ
# from the ones it was configured with (WERROR=OFF on an existing folder, say).
define configure
	@mkdir -p $(1)
	@if [ ! -f $(1)/build.ninja ] || [ "$$(cat $(1)/.cmake-flags 2>/dev/null)" != '$(2)' ]; then \
	  echo 'cmake -S . -B $(1) $(2)'; cmake -S . -B $(1) $(2) && echo '$(2)' > $(1)/.cmake-flags; fi
endef

build: setup
	$(call configure,$(BUILD),$(CMAKE_FLAGS))
	cmake --build $(BUILD) -j $(JOBS)
	@scripts/venv_path.sh $(CURDIR)/$(BUILD)/python

# The extension module alone: the engine and the binding, no test binaries.
build-module: setup
	$(call configure,$(BUILD),$(CMAKE_FLAGS))
	cmake --build $(BUILD) -j $(JOBS) --target marrowquill
	@scripts/venv_path.sh $(CURDIR)/$(BUILD)/python

test: build
	$(PY) scripts/check_layers.py src
	$(PY) scripts/check_hash_tables.py src
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	PYTHONPATH=$(CURDIR)/$(BUILD)/python $(PY) -m pytest -q $(PYTEST_WORKERS) tests/python

demo: build-module
	PYTHONPATH=$(CURDIR)/$(BUILD)/python $(PY) examples/quickstart.py

bench: setup
	cmake -S . -B $(BUILD)-bench $(CMAKE_FLAGS) -DMARROWQUILL_BENCH=ON -DMARROWQUILL_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	@for b in $(BUILD)-bench/bench/*; do echo "== $$b"; $$b; done
	@for b in bench/*.py; do [ -f "$$b" ] || continue; echo "== $$b"; PYTHONPATH=$(CURDIR)/$(BUILD)-bench/python $(PY) $$b; done

# Sanitized build: -O1 keeps it quick to build and to run; undefined
# behaviour stops the test instead of printing a warning. The interpreter
# itself is not sanitized, so the runtime is preloaded into it (and
# libstdc++ with it, which the runtime's exception hooks need); Python's own
# allocations at exit are not leaks of ours, so leak detection covers the C++
# suites only. pytest's workers (pytest-xdist) inherit the preload and
# the options.
ASAN_BUILD := $(BUILD)-asan
ASAN_FLAGS := -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
ASAN_PRELOAD = $(shell g++ -print-file-name=libasan.so) $(shell g++ -print-file-name=libstdc++.so.6)

ASAN_CMAKE_FLAGS = $(CMAKE_FLAGS) -DCMAKE_CXX_FLAGS="$(ASAN_FLAGS)" -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g1 -DNDEBUG"

test-asan: setup
	$(call configure,$(ASAN_BUILD),$(ASAN_CMAKE_FLAGS))
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)
	LD_PRELOAD="$(ASAN_PRELOAD)" ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  MARROWQUILL_SANITIZED=1 PYTHONPATH=$(CURDIR)/$(ASAN_BUILD)/python $(PY) -m pytest -q -p no:cacheprovider \
	  $(PYTEST_WORKERS) tests/python

# libFuzzer needs clang; set-up installs clang-14 and libfuzzer-14-dev for
# this target alone.
FUZZ_BUILD   := $(BUILD)-fuzz
FUZZ_TIME    ?= 60
FUZZ_TARGETS ?=
FUZZ_FLAGS   := -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer

fuzz:
	@scripts/setup.sh fuzz
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++-14 \
	  -DCMAKE_CXX_FLAGS="$(FUZZ_FLAGS)" -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g -DNDEBUG" \
	  -DMARROWQUILL_FUZZ=ON -DMARROWQUILL_TESTS=OFF -DMARROWQUILL_MODULE=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	scripts/run_fuzz.sh $(FUZZ_BUILD) $(FUZZ_TIME) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(ASAN_BUILD) $(FUZZ_BUILD)
