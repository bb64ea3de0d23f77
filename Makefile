# make run   installs what is missing, builds the two programs alone, and shows both on the bundled
#            sample library: spritedump's export into output/, spritekit's info and export into out/
# make test  installs what is missing, builds, and runs every test
# make asan  the tests again under AddressSanitizer and UndefinedBehaviorSanitizer
# make tsan  the tests that run threads (the pipeline's and file layer's, the programs' in-process and
#            end-to-end tests) under ThreadSanitizer, those on ../shared/corpus left to test and asan
# make notest the programs alone, configured without the tests (so without GoogleTest)
# make bench the benchmark (uses ../shared/corpus when present; QUICK=1 for a shorter run),
#            the sheet-memory case (50,000 and 100,000 small sprites on one sheet), and
#            its memory case last (30 frames of 8192 x 8192 on 1, 4 and all CPUs)
# make fuzz  builds the libFuzzer targets with clang and runs each for FUZZ_TIME seconds
# make install PREFIX=dir  installs the programs into dir/bin, their manual pages, spritekit's shell
#                          completion, and the README, docs/ and examples/ into dir/share/doc/spritedump
# make deb   the Debian package in build/package/, checked in a scratch root
# make windows     statically linked .exe files in build-windows/stage/bin (mingw-w64)
# make wine-test   the Windows programs under wine against the Linux build
# make dist        build-windows/spritedump-windows-x86_64.zip: the .exe files, the README, docs/ and examples/
# JOBS=N     the jobs of every build and of ctest (default: make's own -jN, else every CPU)
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
WINDOWS_BUILD ?= build-windows
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME ?= 60
NOTEST_BUILD ?= build-notest
# The jobs of a build and of ctest: JOBS=N when given, else make's own -jN
# (GNU make puts it in MAKEFLAGS, which recipes see), else every CPU.
JOBS ?= $(or $(patsubst -j%,%,$(filter -j%,$(MAKEFLAGS))),$(shell nproc))
# WERROR=ON turns compiler warnings into errors (CI does).
WERROR ?= OFF
# ccache in front of the compilers where it is installed (CCACHE=off: never).
CCACHE ?= $(if $(shell command -v ccache 2>/dev/null),on,off)
LAUNCHER := $(if $(filter on,$(CCACHE)),-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache,-DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER=)
export CCACHE_BASEDIR := $(CURDIR)
PREFIX ?= /usr/local

.PHONY: deps build run test asan tsan notest bench fuzz install deb windows wine-test dist clean

deps:
	@./scripts/install-deps.sh

# Builds show the compilers' warnings and errors, not cmake's progress and
# make's directory lines (scripts/quiet-build.sh); the build's make runs its
# own JOBS jobs, without this make's job slots (MAKEFLAGS emptied for it).
build: deps
	@cmake -S . -B $(BUILD) $(LAUNCHER) -DCMAKE_BUILD_TYPE=Release -DSPRITEDUMP_WERROR=$(WERROR) >/dev/null
	@echo "building everything in $(BUILD)/ ($(JOBS) jobs)"
	@MAKEFLAGS= ./scripts/quiet-build.sh cmake --build $(BUILD) -j $(JOBS)

run: deps
	@cmake -S . -B $(BUILD) $(LAUNCHER) -DCMAKE_BUILD_TYPE=Release -DSPRITEDUMP_WERROR=$(WERROR) >/dev/null
	@echo "building spritedump and spritekit in $(BUILD)/ ($(JOBS) jobs)"
	@MAKEFLAGS= ./scripts/quiet-build.sh cmake --build $(BUILD) -j $(JOBS) --target spritedump spritekit
	$(BUILD)/tools/res/spritedump/spritedump samples/sample.lib
	$(BUILD)/tools/res/spritekit/spritekit info samples/sample.lib
	$(BUILD)/tools/res/spritekit/spritekit export --force samples/sample.lib

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

asan: deps
	@cmake -S . -B $(ASAN_BUILD) $(LAUNCHER) -DCMAKE_BUILD_TYPE=Debug -DSPRITEDUMP_SANITIZE=ON -DSPRITEDUMP_WERROR=$(WERROR) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

tsan: deps
	@cmake -S . -B $(TSAN_BUILD) $(LAUNCHER) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPRITEDUMP_TSAN=ON -DSPRITEDUMP_WERROR=$(WERROR) >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) -E Corpus

notest: deps
	@cmake -S . -B $(NOTEST_BUILD) $(LAUNCHER) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DSPRITEDUMP_WERROR=$(WERROR) >/dev/null
	@cmake --build $(NOTEST_BUILD) -j $(JOBS)

bench: build
	$(BUILD)/bench/spritedump_bench $(if $(QUICK),--quick)
	$(BUILD)/bench/spritekit_bench
	$(BUILD)/bench/sheet_bench
	$(BUILD)/bench/sheet_memory_bench $(if $(QUICK),--quick)
	$(BUILD)/bench/memory_bench $(if $(QUICK),--quick)
	$(BUILD)/bench/pack_bench $(if $(QUICK),--quick)

fuzz: deps
	@./scripts/install-deps.sh fuzz
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(LAUNCHER) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPRITEDUMP_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_crystal fuzz_wzl fuzz_wzl_client fuzz_wil fuzz_formats fuzz_export fuzz_sheet fuzz_png_read fuzz_export_folder fuzz_actions fuzz_convert fuzz_edit fuzz_map fuzz_seeds
	./scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_TIME)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

deb: build
	@./scripts/install-deps.sh deb
	cd $(BUILD) && cpack
	./scripts/check-deb.sh $(BUILD)/package/spritedump_*_amd64.deb $(BUILD)/tools/res/spritedump/spritedump

windows:
	@./scripts/install-deps.sh windows
	WERROR=$(WERROR) ./scripts/build-windows.sh $(WINDOWS_BUILD) $(JOBS)

wine-test: build windows
	./scripts/wine-test.sh $(BUILD) $(WINDOWS_BUILD)

dist: windows
	@./scripts/install-deps.sh dist
	rm -rf $(WINDOWS_BUILD)/spritedump $(WINDOWS_BUILD)/spritedump-windows-x86_64.zip
	mkdir -p $(WINDOWS_BUILD)/spritedump
	cp $(WINDOWS_BUILD)/stage/bin/*.exe README.md $(WINDOWS_BUILD)/spritedump/
	cp -r examples docs $(WINDOWS_BUILD)/spritedump/
	cd $(WINDOWS_BUILD) && zip -qr spritedump-windows-x86_64.zip spritedump
	@echo $(WINDOWS_BUILD)/spritedump-windows-x86_64.zip

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(WINDOWS_BUILD) $(FUZZ_BUILD) $(NOTEST_BUILD) output
