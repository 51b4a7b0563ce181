# Top-level entry points: `make` builds, `make check` installs what is missing,
# builds and runs every test, `make demo` builds the library and the host alone
# and runs the main job on a bundled example, `make bench` builds the benchmarks
# and prints their table (BENCH_ARGS=--smallest for one quick, checked run at the
# smallest grid; `python3 bench/run.py -h`).
BUILD ?= build
SAN_BUILD ?= build-san
TSAN_BUILD ?= build-tsan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
BENCH_ARGS ?=
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: all deps configure build check check-sanitized check-threads demo bench clean

all: build

deps:
	@bash scripts/install-deps.sh

# Each build directory is reconfigured, from a fresh cache, whenever the
# arguments it is configured with change (CMAKE_FLAGS included).
configure:
	@bash scripts/configure.sh $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

check: deps
	@$(MAKE) --no-print-directory build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

check-sanitized: deps
	@bash scripts/configure.sh $(SAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON -DWARNINGS_AS_ERRORS=ON
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# The suite under ThreadSanitizer; the threaded tests are what it is for. The
# damaged-file sweeps of ds2d, which run on one thread and take many minutes
# under it, are left to the other two configurations.
TSAN_SKIP := ^(Examples/DamagedExample|DamagedBinary/)
check-threads: deps
	@bash scripts/configure.sh $(TSAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTHREAD_SANITIZE=ON -DWARNINGS_AS_ERRORS=ON
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp" ctest --output-on-failure -j $(JOBS) -E '$(TSAN_SKIP)'

demo: deps configure
	cmake --build $(BUILD) -j $(JOBS) --target get2da get2da-host
	$(BUILD)/host/get2da-host examples/grid-bins.dat

bench: deps
	@bash scripts/configure.sh build-bench $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DBENCH=ON $(CMAKE_FLAGS)
	cmake --build build-bench -j $(JOBS) --target benchmarks
	python3 bench/run.py --build build-bench $(BENCH_ARGS)
	cmake --build build-bench --target bench-python$(if $(findstring --smallest,$(BENCH_ARGS)),-smallest)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(TSAN_BUILD) build-bench
