# Two entry points for a fresh Debian 12 machine: `make test` (and, once the program exists, `make run`).
JOBS      ?= $(shell nproc)
ASAN_DIR  ?= build/asan
FUZZ_DIR  ?= build/fuzz
LAUNCHER  := -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache

.PHONY: deps test build-asan fuzz clean

deps:
	@scripts/install-deps.sh

build-asan: deps
	cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGLIMMER_SANITIZE=ON $(LAUNCHER)
	cmake --build $(ASAN_DIR) -j $(JOBS)

# Builds every library and test with AddressSanitizer + UndefinedBehaviorSanitizer, runs them all,
# then builds the fuzz targets with clang and gives each a short run over its seeds.
test: build-asan fuzz
	cd $(ASAN_DIR) && ctest --output-on-failure -j $(JOBS)
	fuzz/run-short $(FUZZ_DIR)

fuzz: deps
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGLIMMER_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ $(LAUNCHER)
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_targets

clean:
	rm -rf build
