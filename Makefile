# Two commands for a newcomer: `make run` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Where `make install` puts the program; DESTDIR (empty: none) is put in
# front of it, as for a package build.
PREFIX ?= /usr/local

# Seconds each fuzz target runs in `make fuzz` (FUZZ_TIME=600 for a long run).
FUZZ_TIME ?= 30
FUZZ_TARGETS ?= settings statefiles ical timezone maildir smtpreply pop3reply headers davreply imapreply

.PHONY: all deps configure build run test install uninstall package bench asan fuzz format clean

all: build

deps:
	scripts/install-deps

configure:
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The desktop program; `make run ARGS=--headless` runs it without a window.
run: deps build
	$(BUILD_DIR)/velloran $(ARGS)

test: deps build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) -L 'unit|integration|gui'

# The list of what was installed, DESTDIR included, is kept apart from
# CMake's own manifest, which the install checks among the tests overwrite.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"
	sed 's|^|$(DESTDIR)|' $(BUILD_DIR)/install_manifest.txt > $(BUILD_DIR)/installed_files.txt

# Removes what the last `make install` put in place.
uninstall:
	@test -f $(BUILD_DIR)/installed_files.txt || { echo "nothing installed from $(BUILD_DIR)" >&2; exit 1; }
	xargs -d '\n' rm -f -- < $(BUILD_DIR)/installed_files.txt
	rm -f $(BUILD_DIR)/installed_files.txt

# The Debian package, its dependencies taken from the executable and the
# desktop module:
# $(BUILD_DIR)/velloran_<version>-<revision>_<arch>.deb, with lintian run on
# it among the tests.
package: deps build
	cd $(BUILD_DIR) && cpack -G DEB

# The process-level comparisons after the benchmark programs; longer runs:
# make bench BENCH_IDLE_SECONDS=3600 BENCH_COLD_RUNS=5 BENCH_PICKUPS=10
BENCH_COLD_RUNS ?= 3
BENCH_WARM_RUNS ?= 5
BENCH_SEND_RUNS ?= 10
BENCH_IDLE_SECONDS ?= 1000
BENCH_PICKUPS ?= 5
# The calendar server of the idle run's second period (empty: none).
BENCH_IDLE_SERVER ?= radicale
BENCH_SYNC_EVENTS ?= 10000
BENCH_SYNC_RUNS ?= 3

bench: deps
	scripts/install-bench-deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVELLORAN_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	scripts/run-benchmarks build-bench
	bench/compare/versus-khal --build build-bench --cold-runs $(BENCH_COLD_RUNS) --warm-runs $(BENCH_WARM_RUNS)
	bench/compare/versus-msmtp --build build-bench --runs $(BENCH_SEND_RUNS)
	bench/compare/versus-vdirsyncer --build build-bench --events $(BENCH_SYNC_EVENTS) --no-change-runs $(BENCH_SYNC_RUNS)
	bench/compare/headless-idle --build build-bench --idle-seconds $(BENCH_IDLE_SECONDS) --pickups $(BENCH_PICKUPS) $(if $(BENCH_IDLE_SERVER),--calendar-server $(BENCH_IDLE_SERVER))

# The tests with the address and leak sanitizers. The sanitizer's own
# bookkeeping of dynamic thread-local storage (from the loaded modules) can
# point its leak check at memory that is gone when a thread ends as the
# program exits, and crash it: that bookkeeping is left off.
asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVELLORAN_ASAN=ON
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=intercept_tls_get_addr=0 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp ctest --output-on-failure -j $(JOBS)

# The fuzz targets (tests/fuzz) built with clang, libFuzzer and the address
# and undefined-behaviour sanitizers, each run for FUZZ_TIME seconds.
fuzz:
	scripts/install-deps --fuzz
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLORAN_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	scripts/run-fuzzers build-fuzz $(FUZZ_TIME) $(FUZZ_TARGETS)

format:
	find src tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR) build-bench build-asan build-fuzz
