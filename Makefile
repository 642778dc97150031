# The two commands a new machine needs: `make run` and `make test`.
BUILD ?= build
JOBS  ?= $(shell nproc)
CTEST_JOBS ?= $(JOBS)
# Paths below the checkout are hashed relative to it, so a fresh clone in
# another folder (as CI makes) still hits the compiler cache.
export CCACHE_BASEDIR := $(CURDIR)

.PHONY: all deps configure build run bridge test windows bench clean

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

clean:
	rm -rf $(BUILD) build-win32
