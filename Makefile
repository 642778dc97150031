# The two commands a new machine needs: `make run` and `make test`.
BUILD ?= build
JOBS  ?= $(shell nproc)
CTEST_JOBS ?= $(JOBS)
# Paths below the checkout are hashed relative to it, so a fresh clone in
# another folder (as CI makes) still hits the compiler cache.
export CCACHE_BASEDIR := $(CURDIR)

.PHONY: all deps configure build run bridge test windows sanitize bench clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/orva

bridge: build
	$(BUILD)/bin/orva-bridge

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(CTEST_JOBS) --timeout 300
	@# CTest gives every test a process of its own; each binary must pass whole too.
	@set -e; for t in $(BUILD)/bin/*_tests; do echo "$$t, all tests in one process"; \
	  QT_QPA_PLATFORM=offscreen $$t --gtest_brief=1; done

# The Windows program's own code, cross-compiled (no Windows toolkit here).
windows: deps
	bash scripts/cross-windows.sh

# The engine, GRBL, laser, bridge, application and camera suites once more
# under AddressSanitizer and UndefinedBehaviorSanitizer, in a second build
# folder beside the first, where everything is instrumented: the bridge
# programs those suites start are checked as they run.
SANITIZE_BUILD ?= build-sanitize
SANITIZE_TESTS := engine_tests grbl_tests laser_tests laser_real_tests app_tests app_real_tests bridge_tests laser_bridge_tests camera_tests
SANITIZE_PROGRAMS := orva-bridge orva-bridge-fakecam
SANITIZE_ENV := QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp

sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVA_SANITIZE=ON -DORVA_BUILD_BENCH=OFF
	cmake --build $(SANITIZE_BUILD) -j $(JOBS) --target $(SANITIZE_TESTS) $(SANITIZE_PROGRAMS)
	set -e; for t in $(SANITIZE_TESTS); do $(SANITIZE_ENV) $(SANITIZE_BUILD)/bin/$$t; done

clean:
	rm -rf $(BUILD) build-win32 $(SANITIZE_BUILD)
