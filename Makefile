# A thin wrapper over CMake's presets: `make` builds, `make run` runs, `make test` tests.
PRESET ?= dev

.PHONY: all build run test bench install clean

all: build

build:
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) --parallel

run:
	@cmake --preset release >build-release.log 2>&1 && cmake --build --preset release --parallel >>build-release.log 2>&1 \
		|| { cat build-release.log; exit 1; }
	@rm -f build-release.log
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
