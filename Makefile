# Two entry points for a fresh Debian 12 machine: `make run` and `make test`.
JOBS         ?= $(shell nproc)
TEST_DIR     ?= build/test
RUN_DIR      ?= build/run
FUZZ_SECONDS ?= 20
LAUNCHER     := -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache

.PHONY: deps run build-run test build-test fuzz clean

deps:
	@scripts/install-deps.sh

# Builds the program without sanitizers and starts it.
run: build-run
	$(RUN_DIR)/app/glimmerlook

build-run: deps
	cmake -S . -B $(RUN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(LAUNCHER)
	cmake --build $(RUN_DIR) -j $(JOBS) --target glimmerlook

# One clang tree holds every library, test and fuzz target, built once with AddressSanitizer and
# UndefinedBehaviorSanitizer (GLIMMER_FUZZ); every test runs from it, then each fuzz target gets a
# short run over its seeds. A test still running after 15 minutes has hung and fails.
test: build-test
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 900
	fuzz/run-short $(TEST_DIR) $(FUZZ_SECONDS) $(JOBS)

build-test: deps
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGLIMMER_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ $(LAUNCHER)
	cmake --build $(TEST_DIR) -j $(JOBS)

# The fuzz runs alone, longer: make fuzz FUZZ_SECONDS=600
fuzz: build-test
	fuzz/run-short $(TEST_DIR) $(FUZZ_SECONDS) $(JOBS)

clean:
	rm -rf build
