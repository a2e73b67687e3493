# The two commands: `make run` sets up, builds and starts the editor;
# `make test` sets up, builds and runs every test.
.PHONY: run test build setup setup-test clean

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

clean:
	rm -rf build build-sanitize
