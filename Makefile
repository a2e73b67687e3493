# The two commands: `make run` sets up, builds and starts the editor;
# `make test` sets up, builds and runs every test.
.PHONY: run test build setup setup-test clean fuzz

# Seconds each fuzz target runs for `make fuzz`.
FUZZ_SECONDS ?= 60

build: setup
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build build -j $$(nproc)

setup:
	scripts/setup.sh

setup-test:
	scripts/setup.sh --test

run: build
	./build/filmwick

test: setup-test
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	scripts/test.sh

# Runs every fuzz target for FUZZ_SECONDS (e.g. `make fuzz FUZZ_SECONDS=600`).
fuzz: setup-test
	fuzz/run.sh $(FUZZ_SECONDS)

clean:
	rm -rf build build-sanitize build-fuzz
