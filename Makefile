# make demo  : set up, build, run examples/quickstart.py
# make test  : set up, build, run every test
# make bench : build and run the benchmarks
BUILD   ?= build
PY      := .venv/bin/python
JOBS    ?= $(shell nproc)
CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=Release -DPython_EXECUTABLE=$(CURDIR)/.venv/bin/python

.PHONY: setup build test demo bench clean

setup:
	@scripts/setup.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	PYTHONPATH=$(CURDIR)/$(BUILD)/python $(PY) -m pytest -q tests/python

demo: build
	PYTHONPATH=$(CURDIR)/$(BUILD)/python $(PY) examples/quickstart.py

bench: setup
	cmake -S . -B $(BUILD)-bench $(CMAKE_FLAGS) -DMARROWQUILL_BENCH=ON -DMARROWQUILL_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	@for b in $(BUILD)-bench/bench/*; do echo "== $$b"; $$b; done
	@for b in bench/*.py; do [ -f "$$b" ] || continue; echo "== $$b"; PYTHONPATH=$(CURDIR)/$(BUILD)-bench/python $(PY) $$b; done

clean:
	rm -rf $(BUILD) $(BUILD)-bench
