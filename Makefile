# A thin wrapper over CMake's presets: `make` builds, `make run` runs, `make test` tests.
PRESET ?= dev
# As many jobs as there are processors.
JOBS ?= $(shell getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)
# The builds below are makes of their own: no "Entering directory" lines from them.
MAKEFLAGS += --no-print-directory

# The optional tools that a preset needs, by the names of tools/setup's sets.
tools_clang := clang
tools_sanitize := clang
tools_fuzz := fuzz
tools_mingw32 := windows
tools_bench := bench

# Stops make with one line when a set of tools is missing, naming the tool and how to get it.
need = $(if $(1),$(eval missing := $(shell sh tools/setup --check $(1) 2>&1))$(if $(missing),$(error $(missing))))
# Every target configures its preset the same way: its tools checked first, then CMake, quiet but for
# its errors.
configure = $(call need,$(tools_$(1)))cmake --preset $(1) >/dev/null

.PHONY: all build run test bench keycodes man install clean

all: build

build:
	@$(call configure,$(PRESET))
	cmake --build --preset $(PRESET) --parallel $(JOBS)

# The release build says what it does while it builds, and nothing once it is up to date.
run:
	@$(call configure,release)
	@cmake --build --preset release --parallel $(JOBS)
	@./build/release/selfcall

test: build
	ctest --preset $(PRESET) --parallel $(JOBS)

# Needs valgrind and strace (sh tools/setup bench); installs nothing itself.
bench:
	@$(call configure,bench)
	cmake --build --preset bench --parallel $(JOBS)
	./build/bench/bench/selfcall_bench

# What this terminal sends for each key, and how many waits each one ends (tools/keycodes.cpp).
keycodes:
	@$(call configure,release)
	@cmake --build --preset release --target keycodes --parallel $(JOBS)
	@./build/release/tools/keycodes

# The manual page (needs man: sh tools/setup man).
man:
	@$(call need,man)man ./selfcall.1

# Into PREFIX (default /usr/local, which needs root).
install_prefix = $(or $(PREFIX),/usr/local)
install_unwritable = $(shell p="$(install_prefix)"; d="$$p"; while [ ! -d "$$d" ]; do d=$$(dirname "$$d"); done; \
    { [ -w "$$d" ] && { [ ! -d "$$p/bin" ] || [ -w "$$p/bin" ]; }; } || echo no)
install:
	$(if $(install_unwritable),$(error $(install_prefix) is not writable for you: run make install as root, or choose PREFIX=<directory>))
	@$(call configure,release)
	cmake --build --preset release --parallel $(JOBS)
	cmake --install build/release $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf build
