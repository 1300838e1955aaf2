# Quick start: `make demo` (build, make a demo self-extractor, run it under
# wine) and `make test` (build and run every test, host and wine).

BUILD   := build
JOBS    ?= $(shell nproc)
CMAKE   := cmake
HOSTCFG ?= RelWithDebInfo

.PHONY: all setup build host x86 x64 win dist size test test-host test-wine demo sanitize fuzz bench bench-build bench-wine install clean

all: build

# zsfx.exe's libraries for mingw, built once from Debian's sources (setup.sh).
DEPS    := $(CURDIR)/$(BUILD)/deps/x86_64-w64-mingw32

setup:
	@ZSFX_DEPS_PREFIX=$(DEPS) bash scripts/setup.sh

build: setup host x86 x64 win

host:
	@$(CMAKE) -S . -B $(BUILD)/host -DCMAKE_BUILD_TYPE=$(HOSTCFG) >/dev/null
	@$(CMAKE) --build $(BUILD)/host -j$(JOBS)

x86:
	@$(CMAKE) -S . -B $(BUILD)/x86 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
	@$(CMAKE) --build $(BUILD)/x86 -j$(JOBS)

x64:
	@$(CMAKE) -S . -B $(BUILD)/x64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
	@$(CMAKE) --build $(BUILD)/x64 -j$(JOBS)

# zsfx.exe, the tool for 64-bit Windows (cmake/tool-win.cmake).
win:
	@$(CMAKE) -S . -B $(BUILD)/win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64-tool.cmake -DCMAKE_BUILD_TYPE=Release -DZSFX_DEPS_PREFIX=$(DEPS) >/dev/null
	@$(CMAKE) --build $(BUILD)/win64 -j$(JOBS)

# What each stub spends its bytes on: sections, imports, the largest
# functions and data, and the headroom under the 62,759-byte limit.
size: x86 x64
	@python3 scripts/size-report.py $(BUILD)/bin/zsfx-stub-x86.exe $(BUILD)/x86/zsfx-stub-x86.map
	@echo
	@python3 scripts/size-report.py $(BUILD)/bin/zsfx-stub-x64.exe $(BUILD)/x64/zsfx-stub-x64.map

test: build
	@bash scripts/run-tests.sh

# The host tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: setup
	@$(CMAKE) -S . -B $(BUILD)/asan -DCMAKE_BUILD_TYPE=Debug -DZSFX_SANITIZE=ON -DZSFX_BIN_DIR=$(CURDIR)/$(BUILD)/asan/bin >/dev/null
	@$(CMAKE) --build $(BUILD)/asan -j$(JOBS)
	@cd $(BUILD)/asan && ctest -LE wine --output-on-failure -j$(JOBS)

demo: build
	@bash scripts/demo.sh

# libFuzzer targets (tests/fuzz/fuzz_*.cpp) with ASan and UBSan, each run for
# FUZZ_SECONDS (ten minutes: long enough to reach faults that take a
# fuzzer minutes to find; `make test` keeps its short smoke runs); findings
# land in build/fuzz/artifacts.
FUZZ_SECONDS ?= 600
fuzz: setup
	@FUZZ_SECONDS=$(FUZZ_SECONDS) bash scripts/fuzz.sh

# Speed side by side: the decoder and CRC-32 against zlib's and libdeflate's
# (with the engine at -O2, then at the stub's -Os), `zsfx extract` against a
# zlib-based reference extractor, and on one long stored member against 7z;
# not part of `make test`.
bench: bench-build
	@$(BUILD)/bench/zsfx-bench
	@$(BUILD)/bench/zsfx-bench-os --decoder-only

bench-build: setup host
	@$(CMAKE) -S bench -B $(BUILD)/bench -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@$(CMAKE) --build $(BUILD)/bench -j$(JOBS)

# The x64 stub's silent extraction under wine against a zlib-based Windows
# extractor of ours, the native comparison beside (bench/wine-bench.sh);
# not part of `make test`. BENCH_WINE_ARGS="--quick" for fewer cases.
bench-wine: bench-build x64
	@nice -n 19 bash bench/wine-bench.sh $(BENCH_WINE_ARGS)

# zsfx in $(PREFIX)/bin, both stubs and the language files in
# $(PREFIX)/share/zsfx, where zsfx looks for them beside its own bin folder.
PREFIX ?= /usr/local
install: build
	install -d $(DESTDIR)$(PREFIX)/bin $(DESTDIR)$(PREFIX)/share/zsfx/lang
	install -s -m 755 $(BUILD)/bin/zsfx $(DESTDIR)$(PREFIX)/bin/zsfx
	install -m 644 $(BUILD)/bin/zsfx-stub-x86.exe $(BUILD)/bin/zsfx-stub-x64.exe $(DESTDIR)$(PREFIX)/share/zsfx/
	install -m 644 lang/*.txt $(DESTDIR)$(PREFIX)/share/zsfx/lang/

# The release archives in $(BUILD)/dist: zsfx-VERSION-linux-x86_64.tar.gz and
# zsfx-VERSION-windows-x64.zip, each laid out as `make install` lays it out.
dist: build
	@bash scripts/dist.sh $(BUILD)/dist

clean:
	rm -rf $(BUILD)
