# make demo: set up, build the module and run the first example.
# make test: set up, build, run every test and build the docs.
SHELL := /bin/bash
BUILD ?= build
VENV ?= .venv
PY := $(VENV)/bin/python
# qemu-user: test_cpu_variants.py runs the module on an emulated CPU without AVX.
APT_PACKAGES := libtbb-dev libsleef-dev libgtest-dev ccache ninja-build qemu-user
PY_PACKAGES := numpy nanobind scikit-build-core pytest
# The tests type-check the examples against the package's stubs and run them
# (with matplotlib of DOC_PACKAGES, so their figures are drawn and checked too);
# one example hands its rows to a Dask cluster (never a dependency of the library);
# the history's DataFrame form is tested with pandas; the constraint forms and the
# ports suite take scipy's own constraint objects, as users hand them over (scipy is
# never a dependency of the library); `make wheel` and `make sdist`
# build with build and repair the wheel with auditwheel, which runs patchelf; the
# Python tests are spread over the CPUs by pytest-xdist; basedpyright (with its own
# Node) checks the typed scripts as pyright does; a few tests run cells in a real
# Jupyter kernel, driven by nbclient.
PY_DEV_PACKAGES := mypy basedpyright "dask[distributed]" matplotlib pandas scipy build \
	auditwheel patchelf pytest-xdist nbclient nbformat ipykernel
# The documentation's tools (make docs), in the same environment.
DOC_PACKAGES := sphinx myst-parser sphinx-gallery furo matplotlib

.PHONY: all deps deps-system build module stubs check-warnings build-report test test-cpp test-python \
	test-python-spread test-python-serial test-install test-wheel test-wheel-floor test-docs docs demo \
	bench test-asan fuzz \
	wheel wheel-envs sdist clean

all: build

deps: deps-system $(VENV)/.ready $(VENV)/.dev

deps-system:
	@missing=""; for p in $(APT_PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing >/dev/null; \
	fi

$(VENV)/.ready:
	python3 -m venv $(VENV)
	$(PY) -m pip install -q --upgrade pip
	$(PY) -m pip install -q $(PY_PACKAGES)
	touch $@

# One install into $(VENV) at a time (flock), as `make test` installs the test
# and doc tools beside the build.
$(VENV)/.dev: $(VENV)/.ready Makefile
	flock $(VENV)/.pip-lock $(PY) -m pip install -q $(PY_DEV_PACKAGES)
	touch $@

$(VENV)/.docs: $(VENV)/.ready Makefile
	flock $(VENV)/.pip-lock $(PY) -m pip install -q $(DOC_PACKAGES)
	touch $@

# Warnings are errors in CI (CI set in the environment), so none slips in.
# The check reads the warnings each compile left beside its object, so the
# same objects serve with and without it: switching CI on or off rebuilds
# nothing.
WERROR ?= $(if $(CI),ON,OFF)

$(BUILD)/build.ninja: | deps-system $(VENV)/.ready
	cmake -S . -B $(BUILD) -G Ninja -DPython_EXECUTABLE=$(abspath $(PY)) $(CMAKE_ARGS)

# The build needs none of the test tools of `deps`, so `make test` installs them
# beside it.
build: deps-system $(VENV)/.ready $(BUILD)/build.ninja stubs
	$(BEGAN)
	cmake --build $(BUILD)
	@$(if $(filter ON,$(WERROR)),$(MAKE) --no-print-directory check-warnings,:)

# The extension module and the package alone, without the C++ tests; a later
# `make build` reuses every object.
module: deps-system $(VENV)/.ready $(BUILD)/build.ninja stubs
	cmake --build $(BUILD) --target brenvald_module
	@$(if $(filter ON,$(WERROR)),$(MAKE) --no-print-directory check-warnings,:)

# The settings package's stub, from the modules in its folder: a method's new module
# reaches type checkers at the next build.
stubs:
	python3 python/brenvald/settings/_stub.py

# Fails when a compile of the project's own files printed a warning.
check-warnings:
	@found=$$(find $(BUILD) -name '*.warnings' -not -path '*/nanobind-static.dir/*' | sort); \
	if [ -n "$$found" ]; then for f in $$found; do echo "== $${f%.warnings}"; cat "$$f"; done; \
	  echo "warnings in $$(echo "$$found" | wc -l) compiles"; exit 1; fi

# The ten slowest steps of the last build of $(BUILD), from ninja's log (the
# latest entry of each output), so the cost of every file stays in view.
build-report:
	@test -f $(BUILD)/.ninja_log || { echo "no build log in $(BUILD)"; exit 1; }
	@ninja -C $(BUILD) -t targets all | cut -d: -f1 | \
	awk 'FNR == NR { live[$$1] = 1; next } !/^#/ && ($$4 in live) { t[$$4] = ($$2 - $$1) / 1000 } \
	  END { for (k in t) { n++; s += t[k]; printf "%9.1f s  %s\n", t[k], k | "sort -rn | head -10" } \
	        close("sort -rn | head -10"); printf "%d steps, %.0f s in all (wall time of each step)\n", n, s }' \
	  - $(BUILD)/.ninja_log

test-cpp: build
	$(BEGAN)
	cd $(BUILD) && ctest --output-on-failure -j $$(nproc)

# The CPUs this process may run on (taskset, a container's share), not the machine's.
CPUS = $$(python3 -c 'import os; print(len(os.sched_getaffinity(0)))')
# The tests spread over those CPUs by pytest-xdist, handed out one at a time
# with those marked `long` first (conftest.py), so that no worker is left
# with a queue of them at the end; then alone, one by one,
# those marked `serial` (conftest.py: Ctrl-C and other signals, the
# interpreter's exit, choices made by timing), which must not share the
# machine with the rest of the Python tests.
SPREAD = --dist load --maxschedchunk 1
# A test that hangs is ended after 15 minutes with every thread's stack printed,
# and fails, so that a run never waits out CI's own limit without a word.
WATCH = -o faulthandler_timeout=900 -o faulthandler_exit_on_timeout=true
TEST_PATH = PYTHONPATH=$(abspath $(BUILD))/python:$(abspath $(BUILD))/probe
test-python: test-python-spread test-python-serial
test-python-spread: build $(VENV)/.dev $(VENV)/.docs
	$(BEGAN)
	$(TEST_PATH) $(PY) -m pytest -q -p no:cacheprovider $(WATCH) -n $(CPUS) $(SPREAD) -m "not serial" tests/python
test-python-serial: build $(VENV)/.dev $(VENV)/.docs
	$(BEGAN)
	$(TEST_PATH) $(PY) -m pytest -q -p no:cacheprovider $(WATCH) -m serial tests/python

# The build requirements, for the build environments of the wheels.
BUILD_REQUIRES = $$(python3 -c 'import tomllib; print(" ".join(tomllib.load(open("pyproject.toml", "rb"))["build-system"]["requires"]))')
# The compiler of $(BUILD), for the builds beside it.
BUILD_CXX = $$(c=$$(sed -n 's/^CMAKE_CXX_COMPILER:FILEPATH=//p' $(BUILD)/CMakeCache.txt 2>/dev/null); \
	[ -n "$$c" ] && echo CXX=$$c)
# The CPython versions that get a wheel, and the one of $(VENV), whose wheel
# it builds itself. Another version's interpreter is `python3.X` where that
# runs, else pyenv's newest 3.X; a version the machine lacks is skipped with a
# line that says so.
WHEEL_PYTHONS ?= 3.11 3.12 3.13
VENV_PYTHON = $$($(PY) -c 'import sys; print("%d.%d" % sys.version_info[:2])')
FIND_PYTHON = find_python() { \
	  python$$1 -c 'import sys; print(sys.executable)' 2>/dev/null || \
	  ls -d $${PYENV_ROOT:-$$HOME/.pyenv}/versions/$$1.*/bin/python$$1 2>/dev/null | sort -V | tail -1; }
# A call through the installed package (the interpreter is given before it).
SMOKE_CODE = 'import numpy as np; import brenvald as bv; \
	  assert bv._brenvald.__name__ == "brenvald._brenvald" and set(bv._brenvald.__all__) <= set(bv.__all__); \
	  hv = bv.indicator("hypervolume", np.array([[1.0, 3.0], [2.0, 2.0], [3.0, 1.0]]), \
	                    np.array([[4.0, 4.0]]), ["minimize", "minimize"]); \
	  assert hv == 6.0, hv; \
	  r = bv.run(genome=bv.Real(bounds=[(-5.0, 5.0)] * 5), algorithm=bv.Cmaes(seed=1), \
	             problem=bv.problems.Sphere(dimensions=5), stop=bv.Stop(generations=50)); \
	  assert r.best_fitness < 1e-3, r.best_fitness; \
	  print("installed brenvald", bv.__version__, "works on Python", ".".join(map(str, __import__("sys").version_info[:3])), "from", bv.__file__)'
SMOKE = venv/bin/python -c $(SMOKE_CODE)

# pip's route from the source tree (`pip install .`, what a user of another
# Python or platform runs), into a folder of its own, then a call through the
# installed package from outside the tree. The build is the one `make wheel`
# made with the same interpreter, in the same build tree, so nothing compiles
# again: what this adds to the wheels' tests is pip's own route, and the
# unrepaired module against the system's oneTBB and SLEEF.
INSTALL_BUILD ?= build-install
test-install: wheel
	$(BEGAN)
	rm -rf $(INSTALL_BUILD)
	env $(BUILD_CXX) $(PY) -m pip install -q --no-build-isolation --no-deps \
	  --target $(INSTALL_BUILD)/site . --config-settings=build-dir=$(WHEEL_BUILD)-$(VENV_PYTHON)
	cd $(INSTALL_BUILD) && env PYTHONPATH=$(abspath $(INSTALL_BUILD))/site $(abspath $(PY)) -c $(SMOKE_CODE)

# Each repaired wheel installed as a user installs it: a new environment of
# its own interpreter with the wheel and pytest (and pytest-xdist) alone,
# installed from an empty folder with nothing built from source, nothing of
# the build trees on the path; then the call above and a part of the Python
# tests against the installed package, spread and then serial as in
# test-python (test_wheel.py checks that it loads oneTBB and SLEEF from the
# wheel and carries the licences). A set of WHEEL_TESTS with no serial test
# has nothing to run alone (pytest's status 5). A target per version
# (test-wheel-3.12), so that `make test` tests the wheels side by side.
WHEEL_TESTS ?= test_wheel.py test_package.py test_readme.py test_run.py test_checkpoint.py \
	test_processes.py
WHEEL_TEST_FILES = $(addprefix $(abspath tests/python)/,$(WHEEL_TESTS))
test-wheel: $(addprefix test-wheel-,$(WHEEL_PYTHONS)) test-wheel-floor
test-wheel-%: wheel sdist
	$(BEGAN)
	@$(FIND_PYTHON); here=$(VENV_PYTHON); v=$*; \
	tag=cp$${v/./}; wheel=$$(ls dist/brenvald-*-$$tag-$$tag-*.whl 2>/dev/null); \
	if [ -z "$$wheel" ]; then echo "test-wheel: no wheel for CPython $$v, its tests are skipped"; exit 0; fi; \
	if [ "$$v" = "$$here" ]; then python=$(PY); else python=$$(find_python $$v); fi; \
	user=$(WHEEL_BUILD)/user-$$v; echo "test-wheel: $$wheel in a new environment of CPython $$v"; \
	rm -rf $$user && mkdir -p $$user/empty && $$python -m venv $$user/venv && \
	(cd $$user/empty && ../venv/bin/python -m pip install -q --only-binary=:all: \
	   $(abspath .)/$$wheel pytest pytest-xdist) && \
	(cd $$user && env -u PYTHONPATH $(SMOKE)) && \
	(cd $$user && env -u PYTHONPATH BRENVALD_WHEEL=1 venv/bin/python -m pytest -q $(WATCH) \
	   -p no:cacheprovider -n $(CPUS) $(SPREAD) -m "not serial" $(WHEEL_TEST_FILES)) && \
	(cd $$user && env -u PYTHONPATH BRENVALD_WHEEL=1 venv/bin/python -m pytest -q $(WATCH) \
	   -p no:cacheprovider -m serial $(WHEEL_TEST_FILES) || [ $$? = 5 ])

# The wheel of the oldest CPython of WHEEL_PYTHONS beside the oldest NumPy that
# pyproject.toml admits (its numpy>=), installed as above: the call above and a
# few quick tests, so that a floor the package no longer meets (an API, the C
# API that the module asks for at import, a crash at exit) fails here and not
# for the user who has that NumPy; and the CPU probe, so that the wheel's own
# module, with the libraries it carries, runs on an emulated CPU without AVX.
NUMPY_FLOOR = $$(python3 -c 'import re, tomllib; print(next(m[1] for d in tomllib.load(open("pyproject.toml", "rb"))["project"]["dependencies"] if (m := re.fullmatch(r"numpy>=([0-9.]+)", d))))')
FLOOR_TESTS ?= test_wheel.py test_package.py test_gp_problems.py test_cpu_variants.py
FLOOR_TEST_FILES = $(addprefix $(abspath tests/python)/,$(FLOOR_TESTS))
test-wheel-floor: wheel
	$(BEGAN)
	@$(FIND_PYTHON); here=$(VENV_PYTHON); v=$(firstword $(WHEEL_PYTHONS)); floor=$(NUMPY_FLOOR); \
	tag=cp$${v/./}; wheel=$$(ls dist/brenvald-*-$$tag-$$tag-*.whl 2>/dev/null); \
	if [ -z "$$wheel" ]; then echo "test-wheel-floor: no wheel for CPython $$v, its tests are skipped"; exit 0; fi; \
	if [ "$$v" = "$$here" ]; then python=$(PY); else python=$$(find_python $$v); fi; \
	user=$(WHEEL_BUILD)/user-floor; echo "test-wheel-floor: $$wheel with NumPy $$floor in a new environment of CPython $$v"; \
	rm -rf $$user && mkdir -p $$user/empty && $$python -m venv $$user/venv && \
	(cd $$user/empty && ../venv/bin/python -m pip install -q --only-binary=:all: \
	   $(abspath .)/$$wheel "numpy==$$floor.*" pytest pytest-xdist) && \
	(cd $$user && env -u PYTHONPATH $(SMOKE)) && \
	(cd $$user && env -u PYTHONPATH BRENVALD_WHEEL=1 venv/bin/python -m pytest -q $(WATCH) \
	   -p no:cacheprovider -n $(CPUS) $(SPREAD) -m "not serial" $(FLOOR_TEST_FILES))

# The site as `make docs` builds it, warnings as errors, but with the gallery
# rendered without running it: tests/python/test_examples.py runs every
# example and tests/python/test_docs.py every code block of the pages.
DOCS_OUT ?= docs/_build
test-docs: module $(VENV)/.docs
	$(BEGAN)
	rm -rf docs/gallery
	DOCS_FAST=1 PYTHONPATH=$(abspath $(BUILD))/python $(PY) -m sphinx -b html -W --keep-going -q \
	  -d $(DOCS_OUT)/fast-doctrees docs $(DOCS_OUT)/fast

# The documentation site into docs/_build/html, every example run as it is built.
docs: module $(VENV)/.docs
	rm -rf docs/gallery
	PYTHONPATH=$(abspath $(BUILD))/python $(PY) -m sphinx -b html -W --keep-going \
	  -d $(DOCS_OUT)/doctrees docs $(DOCS_OUT)/html
	@echo "open $(DOCS_OUT)/html/index.html"

# `make test` in two steps: the build beside the installs of the test and doc
# tools and the build environments of the wheels (make -j); then the C++
# tests, the Python tests (the serial ones once the spread ones are done), the
# wheels, `pip install .` and the wheels' tests once the wheels are built, and
# the docs, side by side where there are SIDE_BY_SIDE_CPUS or more: on fewer
# the tests' thread pools, oversubscribed, lose more than the overlap gains,
# so they run one after another. In the second step make holds each target's
# output until the target ends, so that no two interleave, and a line says
# when each began; a failed target fails the run once those running beside
# it have ended.
TEST_TARGETS := test-cpp test-python-spread test-python-serial test-install test-wheel test-docs
SIDE_BY_SIDE_CPUS ?= 8
test:
	@$(MAKE) --no-print-directory -j build $(VENV)/.dev $(VENV)/.docs wheel-envs
	@jobs=$$([ $(CPUS) -ge $(SIDE_BY_SIDE_CPUS) ] && echo -j || echo -j1); \
	$(MAKE) --no-print-directory $$jobs --output-sync=target SIDE_BY_SIDE=1 $(TEST_TARGETS) 3>&1

# The line that says a target of the second step began, at once (on the
# output that `make test` hands over as descriptor 3, which make does not hold).
BEGAN = $(if $(SIDE_BY_SIDE),@echo "$@: began" >&3)
# The serial tests run alone among the Python tests, also under make -j. In
# `make test` the wheels' tests wait for the spread ones too, so that those
# end sooner and the serial ones, which use little CPU, run beside the
# wheels' tests rather than after everything.
ifneq ($(SIDE_BY_SIDE)$(filter test-python,$(MAKECMDGOALS)),)
test-python-serial: | test-python-spread
endif
ifdef SIDE_BY_SIDE
$(addprefix test-wheel-,$(WHEEL_PYTHONS)) test-wheel-floor: | test-python-spread
endif

# The wheels to install without a compiler, in dist/, one per CPython version
# of WHEEL_PYTHONS: each built in $(WHEEL_BUILD)-<version>, beside $(BUILD) at
# the same depth so that ccache serves the objects that need no Python, by an
# environment of its interpreter with the build requirements ($(VENV) for its
# own version), then repaired by auditwheel, which copies oneTBB and SLEEF into
# it and tags it with the manylinux policy the build meets (`auditwheel show`
# prints it). The versions build at once, each into its own log, as each
# compiles little but its binding. The licences travel in each wheel's
# .dist-info/licenses/.
WHEEL_BUILD ?= build-wheel
wheel: deps wheel-envs
	$(BEGAN)
	rm -rf $(WHEEL_BUILD)/raw dist/brenvald-*.whl
	@$(FIND_PYTHON); here=$(VENV_PYTHON); mkdir -p $(WHEEL_BUILD); builds=(); \
	for v in $(WHEEL_PYTHONS); do \
	  if [ "$$v" = "$$here" ]; then python=$(PY); \
	  else \
	    base=$$(find_python $$v); \
	    if [ -z "$$base" ]; then echo "wheel: no CPython $$v on this machine, its wheel is skipped"; continue; fi; \
	    python=$(WHEEL_BUILD)/env-$$v/bin/python; \
	  fi; \
	  log=$(WHEEL_BUILD)/build-$$v.log; echo "wheel: building for CPython $$v in $(WHEEL_BUILD)-$$v ($$log)"; \
	  env $(BUILD_CXX) $$python -m build --wheel --no-isolation --outdir $(WHEEL_BUILD)/raw \
	    -C build-dir=$(WHEEL_BUILD)-$$v . >$$log 2>&1 & \
	  builds+=("$$!:$$v"); \
	done; \
	failed=0; for b in "$${builds[@]}"; do v=$${b#*:}; \
	  if wait $${b%%:*}; then echo "wheel: built for CPython $$v: $$(tail -n 1 $(WHEEL_BUILD)/build-$$v.log)"; \
	  else failed=1; echo "wheel: the build for CPython $$v failed:"; tail -n 60 $(WHEEL_BUILD)/build-$$v.log; fi; \
	done; exit $$failed
	@# (dist made first: the repairs run at once, and each makes it if it is missing.)
	@mkdir -p dist; repairs=(); for w in $(WHEEL_BUILD)/raw/brenvald-*.whl; do \
	  PATH=$(abspath $(VENV))/bin:$$PATH $(VENV)/bin/auditwheel repair --wheel-dir dist $$w \
	    >$$w.repair.log 2>&1 & \
	  repairs+=("$$!:$$w"); \
	done; \
	failed=0; for r in "$${repairs[@]}"; do w=$${r#*:}; \
	  if wait $${r%%:*}; then echo "wheel: repaired $$(basename $$w): $$(tail -n 1 $$w.repair.log)"; \
	  else failed=1; echo "wheel: the repair of $$w failed:"; cat $$w.repair.log; fi; \
	done; exit $$failed
	@for w in dist/brenvald-*.whl; do PATH=$(abspath $(VENV))/bin:$$PATH $(VENV)/bin/auditwheel show $$w || exit 1; done

# The build environment of each further CPython version's wheel: its
# interpreter with the build requirements, made once, the versions at once.
wheel-envs: deps-system $(VENV)/.ready
	@$(FIND_PYTHON); here=$(VENV_PYTHON); mkdir -p $(WHEEL_BUILD); made=(); \
	for v in $(WHEEL_PYTHONS); do \
	  base=$$(find_python $$v); env=$(WHEEL_BUILD)/env-$$v; \
	  if [ "$$v" = "$$here" ] || [ -z "$$base" ] || [ -f $$env/.ready ]; then continue; fi; \
	  echo "wheel: a build environment of $$base in $$env"; \
	  (rm -rf $$env && $$base -m venv $$env && \
	   $$env/bin/python -m pip install -q $(BUILD_REQUIRES) build && touch $$env/.ready) & \
	  made+=("$$!:$$v"); \
	done; \
	failed=0; for m in "$${made[@]}"; do \
	  wait $${m%%:*} || { failed=1; echo "wheel: the build environment of CPython $${m#*:} failed"; }; \
	done; exit $$failed

# The source archive in dist/.
sdist: deps
	$(PY) -m build --sdist --no-isolation --outdir dist .

demo: module
	PYTHONPATH=$(abspath $(BUILD))/python $(PY) examples/ga_python_fitness.py

# Benchmarks run in their own environment: the peers never enter .venv.
BENCH_VENV ?= .venv-bench
$(BENCH_VENV)/.ready: bench/requirements.txt
	python3 -m venv $(BENCH_VENV)
	$(BENCH_VENV)/bin/python -m pip install -q --upgrade pip
	$(BENCH_VENV)/bin/python -m pip install -q -r bench/requirements.txt
	touch $@

bench: deps $(BENCH_VENV)/.ready
	cmake -S . -B build-bench -G Ninja -DBRENVALD_BENCH=ON -DBRENVALD_TESTS=OFF \
	  -DPython_EXECUTABLE=$(abspath $(BENCH_VENV))/bin/python
	cmake --build build-bench
	for f in bench/*.py; do \
	  BRENVALD_BUILD=$(abspath build-bench) PYTHONPATH=$(abspath build-bench)/python:$(abspath build-bench)/probe \
	    $(BENCH_VENV)/bin/python $$f || exit 1; done

# The build runs as usual; the tests run with the sanitizers' runtimes
# preloaded, as the Python interpreter that loads the module has none.
test-asan:
	$(MAKE) build BUILD=build-asan CMAKE_ARGS="-DBRENVALD_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug"
	$(MAKE) test-cpp test-python BUILD=build-asan \
	  ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 LD_PRELOAD="$$(gcc -print-file-name=libasan.so) $$(gcc -print-file-name=libubsan.so)"

# Coverage-guided fuzzing of what the library reads from outside (tests/fuzz/README.md),
# FUZZ_SECONDS per harness; never part of `make test`.
FUZZ_BUILD ?= build-fuzz
fuzz: build
	FUZZ_BUILD=$(FUZZ_BUILD) BUILD_PYTHON=$(abspath $(BUILD))/python PYTHON=$(abspath $(PY)) \
	  tests/fuzz/run.sh

clean:
	rm -rf $(BUILD) build-asan build-bench $(FUZZ_BUILD) $(INSTALL_BUILD) $(WHEEL_BUILD) $(WHEEL_BUILD)-* $(DOCS_OUT) docs/gallery docs/_generated docs/reference/api
