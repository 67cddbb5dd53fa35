# A thin wrapper over CMake's presets: `make` builds, `make run` runs, `make test` tests.
PRESET ?= dev
# The builds below are makes of their own: no "Entering directory" lines from them.
MAKEFLAGS += --no-print-directory

.PHONY: all build run test bench install clean

all: build

build:
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) --parallel

# The release build says what it does while it builds, and nothing once it is up to date.
run:
	@[ -f build/release/CMakeCache.txt ] || cmake --preset release
	@cmake --build --preset release --parallel
	@./build/release/selfcall

test: build
	ctest --preset $(PRESET)

bench:
	sh tools/setup valgrind strace
	cmake --preset bench
	cmake --build --preset bench --parallel
	./build/bench/bench/selfcall_bench

install:
	cmake --preset release
	cmake --build --preset release --parallel
	cmake --install build/release $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf build
