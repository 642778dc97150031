# The two commands a new machine needs: `make run` and `make test`.
BUILD ?= build
TEST_BUILD ?= build-test
JOBS  ?= $(shell nproc)
CTEST_JOBS ?= $(JOBS)
# Paths below the checkout are hashed relative to it, so a fresh clone in
# another folder (as CI makes) still hits the compiler cache.
export CCACHE_BASEDIR := $(CURDIR)

.PHONY: all deps configure build run bridge test-build test windows sanitize bench clean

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

# The Windows program's own code, cross-compiled (no Windows toolkit here).
windows: deps
	JOBS=$(JOBS) bash scripts/cross-windows.sh

# `make test` has a build folder of its own, where the code that reads hostile
# input (the engine's imports and design files, GRBL bytes, the laser link,
# the bridge and the bridge programs the tests start) is built under
# AddressSanitizer and UndefinedBehaviorSanitizer and every program links
# their runtime: every suite runs once, and checks that code as it runs.
# `make run` keeps the plain build.
# Dynamic TLS is left unscanned: at exit, GCC 12's leak check crashes on a
# stale dynamic TLS slot in the application's test processes.
SANITIZE_ENV := QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp

$(TEST_BUILD)/build.ninja: | deps
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVA_SANITIZE=ON

test-build: deps $(TEST_BUILD)/build.ninja
	cmake --build $(TEST_BUILD) -j $(JOBS)

test: test-build
	cd $(TEST_BUILD) && $(SANITIZE_ENV) ctest --output-on-failure -j $(CTEST_JOBS) --timeout 300
	@# CTest gives every test a process of its own; each binary must pass whole too.
	@$(SANITIZE_ENV) bash scripts/run-whole.sh $(TEST_BUILD)/bin $(CTEST_JOBS)

# The old name of the sanitizer run, which is now `make test` itself.
sanitize: test

clean:
	rm -rf $(BUILD) build-win32 $(TEST_BUILD)
