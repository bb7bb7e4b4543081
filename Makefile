# The two set-up commands: `make run` and `make test`. Both install what is
# missing first, so they work on a fresh Debian machine.
JOBS   ?= $(shell nproc)
BUILD  ?= build
ASAN   ?= build-asan
BENCHB ?= build-release
PKGB   ?= build-package
FUZZB  ?= build-fuzz
FUZZ_SECONDS ?= 600
DEMO   := $(BUILD)/demo/DEMO.KVR

.PHONY: deps build asan-build run demo test bench package fuzz clean

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(BUILD) -j $(JOBS)

asan-build: deps
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DKVR_SANITIZE=ON
	cmake --build $(ASAN) -j $(JOBS)

demo: build
	bash scripts/make-demo.sh $(BUILD)/cli/kvr $(DEMO)

run: demo
	bash scripts/run-kavrel.sh $(BUILD) $(DEMO)

test: build asan-build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN) && ctest --output-on-failure -j $(JOBS)
	bash tests/fuzz/run.sh 30 $(FUZZB)

# The fuzz targets for FUZZ_SECONDS each (clang and libFuzzer; see docs/fuzzing.md).
fuzz: deps
	bash tests/fuzz/run.sh $(FUZZ_SECONDS) $(FUZZB)

bench: deps
	cmake -S . -B $(BENCHB) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BENCHB) -j $(JOBS)
	bash bench/run.sh $(BENCHB)

# The Debian package, from a release build without the tests:
# $(PKGB)/kavrel_VERSION_ARCH.deb.
package: deps
	cmake -S . -B $(PKGB) -DCMAKE_BUILD_TYPE=Release -DKVR_BUILD_TESTS=OFF
	cmake --build $(PKGB) -j $(JOBS)
	cd $(PKGB) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(ASAN) $(BENCHB) $(PKGB) $(FUZZB)
