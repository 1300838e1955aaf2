# Quick start: `make demo` (build, make a demo self-extractor, run it under
# wine) and `make test` (build and run every test, host and wine).

BUILD   := build
JOBS    ?= $(shell nproc)
CMAKE   := cmake
HOSTCFG ?= RelWithDebInfo

.PHONY: all setup build host x86 x64 test test-host test-wine demo sanitize clean

all: build

setup:
	@bash scripts/setup.sh

build: setup host x86 x64

host:
	@$(CMAKE) -S . -B $(BUILD)/host -DCMAKE_BUILD_TYPE=$(HOSTCFG) >/dev/null
	@$(CMAKE) --build $(BUILD)/host -j$(JOBS)

x86:
	@$(CMAKE) -S . -B $(BUILD)/x86 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
	@$(CMAKE) --build $(BUILD)/x86 -j$(JOBS)

x64:
	@$(CMAKE) -S . -B $(BUILD)/x64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
	@$(CMAKE) --build $(BUILD)/x64 -j$(JOBS)

test: build
	@bash scripts/run-tests.sh

# The host tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: setup
	@$(CMAKE) -S . -B $(BUILD)/asan -DCMAKE_BUILD_TYPE=Debug -DZSFX_SANITIZE=ON -DZSFX_BIN_DIR=$(CURDIR)/$(BUILD)/asan/bin >/dev/null
	@$(CMAKE) --build $(BUILD)/asan -j$(JOBS)
	@cd $(BUILD)/asan && ctest -LE wine --output-on-failure -j$(JOBS)

demo: build
	@bash scripts/demo.sh

clean:
	rm -rf $(BUILD)
