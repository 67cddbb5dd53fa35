# A thin wrapper over CMake's presets: `make` builds, `make run` runs, `make test` tests.
PRESET ?= dev
# As many jobs as there are processors (asked once).
ifndef JOBS
JOBS := $(shell sh tools/jobs)
endif
# How long make fuzz fuzzes, in seconds.
FUZZ_SECONDS ?= 60
# The builds below are makes of their own: no "Entering directory" lines from them.
MAKEFLAGS += --no-print-directory

# The optional tools that a preset needs, by the names of tools/setup's sets.
tools_clang := clang
tools_sanitize := clang
tools_fuzz := fuzz
tools_mingw32 := windows
tools_bench := bench

# $(call stop,TEXT) stops make with TEXT, on one line (exit status 2), unless TEXT is empty; it expands
# to nothing, so it can open a recipe line. make expands a recipe just before it runs it, and every
# $(shell) in it then.
stop = $(if $(1),$(error $(1)))
# $(call need,SETS) stops make when tools/setup --check finds commands of these sets missing, with its
# line for each set (one line: $(shell) joins lines).
need = $(call stop,$(shell sh tools/setup --check $(1) 2>&1))
# Every target configures its preset the same way: its tools checked first (the base set, then the
# preset's own), then CMake, quiet but for its errors.
configure = $(call need,base $(tools_$(1)))cmake --preset $(1) >/dev/null
# Builds a preset (and the targets named after it) quietly: while it builds, Ninja's line of progress,
# and nothing at all when it is up to date (where Ninja would say "no work to do").
build_quietly = cmake --build --preset $(1) $(2) -- -n | grep -qx 'ninja: no work to do.' || \
    cmake --build --preset $(1) --parallel $(JOBS) $(2)
# The presets that have tests: the quoted words of ctest --list-presets. What to run for some that have
# not.
test_presets = $(patsubst "%",%,$(filter "%",$(shell ctest --list-presets 2>/dev/null)))
no_tests_fuzz := make fuzz runs its fuzzer
no_tests_bench := make bench runs its benchmarks
no_tests_release := make run runs its program

.PHONY: all build run test fuzz bench keycodes man install clean

all: build

build:
	@$(call configure,$(PRESET))
	cmake --build --preset $(PRESET) --parallel $(JOBS)

# The release build says what it does while it builds, and nothing once it is up to date.
run:
	@$(call configure,release)
	@$(call build_quietly,release)
	@./build/release/selfcall

# At a terminal, the build's and the tests' progress in place, on one line each (tools/run-tests);
# into a log, every line.
test:
	@$(call need,base)$(call stop,$(if $(filter $(PRESET),$(test_presets)),,the $(PRESET) preset has no tests \
	    (those with tests: $(test_presets))$(if $(no_tests_$(PRESET)),; $(no_tests_$(PRESET)))))
	@$(call configure,$(PRESET))
	cmake --build --preset $(PRESET) --parallel $(JOBS)
	sh tools/run-tests --preset $(PRESET) --parallel $(JOBS)

# The key decoder's fuzzer, for FUZZ_SECONDS, from the saved corpus (fuzz/corpus) and what earlier runs
# found (build/fuzz/corpus, where new inputs go), with the dictionary. A finding is a file in
# build/fuzz/findings/; the fuzzer replays one given as its argument.
fuzz_findings := build/fuzz/findings/
fuzz:
	@$(call configure,fuzz)
	cmake --build --preset fuzz --parallel $(JOBS)
	@mkdir -p build/fuzz/corpus $(fuzz_findings)
	@echo "fuzz: $(FUZZ_SECONDS) s (FUZZ_SECONDS); a finding is written to $(fuzz_findings)"
	@build/fuzz/fuzz/keys_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -print_final_stats=1 \
	    -dict=fuzz/keys.dict -artifact_prefix=$(fuzz_findings) build/fuzz/corpus fuzz/corpus || \
	    { echo "fuzz: the fuzzer stopped; what it found is in $(fuzz_findings) (build/fuzz/fuzz/keys_fuzz FILE runs it again)" >&2; exit 1; }

# Needs valgrind and strace (sh tools/setup bench); installs nothing itself.
bench:
	@$(call configure,bench)
	cmake --build --preset bench --parallel $(JOBS)
	./build/bench/bench/selfcall_bench

# What this terminal sends for each key, and how many waits each one ends (tools/keycodes.cpp).
keycodes:
	@$(call configure,release)
	@$(call build_quietly,release,--target keycodes)
	@./build/release/tools/keycodes

# The manual page (needs man: sh tools/setup man).
man:
	@$(call need,man)man ./selfcall.1

# Into PREFIX (default /usr/local, which needs root). Checked before anything is built: make install
# could not write there when the directory that it would create PREFIX in (PREFIX itself where it
# exists, else its nearest existing parent) is not writable for this user, or PREFIX/bin exists and is
# not; install_unwritable is then "no", else empty.
install_prefix = $(or $(PREFIX),/usr/local)
install_unwritable = $(shell \
    d="$(install_prefix)"; while [ ! -d "$$d" ]; do d=$$(dirname "$$d"); done; \
    if [ ! -w "$$d" ] || { [ -d "$(install_prefix)/bin" ] && [ ! -w "$(install_prefix)/bin" ]; }; then echo no; fi)
install_refused = $(install_prefix) is not writable for you: run make install as root, or choose PREFIX=<directory>
install:
	@$(call stop,$(if $(install_unwritable),$(install_refused)))
	@$(call configure,release)
	cmake --build --preset release --parallel $(JOBS)
	cmake --install build/release $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf build
