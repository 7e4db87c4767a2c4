# Two entry points for a fresh Debian 12 machine: `make run` and `make test`.
JOBS      ?= $(shell nproc)
ASAN_DIR  ?= build/asan
RUN_DIR   ?= build/run
FUZZ_DIR  ?= build/fuzz
LAUNCHER  := -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache

.PHONY: deps run build-run test build-asan fuzz clean

deps:
	@scripts/install-deps.sh

# Builds the program without sanitizers and starts it.
run: build-run
	$(RUN_DIR)/app/glimmerlook

build-run: deps
	cmake -S . -B $(RUN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(LAUNCHER)
	cmake --build $(RUN_DIR) -j $(JOBS) --target glimmerlook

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
