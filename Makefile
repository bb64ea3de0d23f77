# make run   installs what is missing, builds, and exports the bundled sample library into output/
# make test  installs what is missing, builds, and runs every test
# make asan  the tests again under AddressSanitizer and UndefinedBehaviorSanitizer
# make tsan  every test (the threaded unit tests and the end-to-end tests) under ThreadSanitizer
# make bench the benchmark (uses ../shared/corpus when present)
# make install PREFIX=dir  installs the programs into dir/bin and the README into dir/share/doc
# make deb   the Debian package in build/package/, checked in a scratch root
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
JOBS ?= $(shell nproc)
# WERROR=ON turns compiler warnings into errors (CI does).
WERROR ?= OFF
PREFIX ?= /usr/local

.PHONY: deps build run test asan tsan bench install deb clean

deps:
	@./scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DSPRITEDUMP_WERROR=$(WERROR) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/tools/res/spritedump/spritedump samples/sample.lib

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

asan: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DSPRITEDUMP_SANITIZE=ON -DSPRITEDUMP_WERROR=$(WERROR) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

tsan: deps
	@cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPRITEDUMP_TSAN=ON -DSPRITEDUMP_WERROR=$(WERROR) >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS)

bench: build
	$(BUILD)/bench/spritedump_bench
	$(BUILD)/bench/spritekit_bench
	$(BUILD)/bench/sheet_bench

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

deb: build
	@./scripts/install-deps.sh deb
	cd $(BUILD) && cpack
	./scripts/check-deb.sh $(BUILD)/package/spritedump_*_amd64.deb $(BUILD)/tools/res/spritedump/spritedump

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) output
