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

# $(call stop,TEXT) stops make with TEXT, on one line (exit status 2), unless TEXT is empty; it expands
# to nothing, so it can open a recipe line. make expands a recipe just before it runs it, and every
# $(shell) in it then. make's own "Makefile:NN: *** " and ".  Stop." stand around TEXT: 55 characters
# of it fit in 80 columns.
stop = $(if $(1),$(error $(1)))
# $(call need,SETS) stops make at the first of tools/setup's sets that lacks commands, with
# tools/setup --check's line for it.
need = $(foreach set,$(1),$(call stop,$(shell sh tools/setup --check $(set) 2>&1)))
# The sets beyond the base set that a preset or make target needs, as tools/setup tells.
sets_for = $(shell sh tools/setup --for $(1))
# The presets: the quoted words of cmake's (ctest's) --list-presets.
presets = $(patsubst "%",%,$(filter "%",$(shell cmake --list-presets 2>/dev/null)))
test_presets = $(patsubst "%",%,$(filter "%",$(shell ctest --list-presets 2>/dev/null)))
# Every target configures its preset the same way: its tools checked first (the base set, then the
# preset's own), the preset's name next, then CMake, quiet but for its errors.
configure = $(call need,base $(call sets_for,$(1)))$(call stop,$(if $(filter $(1),$(presets)),,no \
    preset $(1) (cmake --list-presets names them)))cmake --preset $(1) >/dev/null
# Builds a preset, and the targets named after it.
build = cmake --build --preset $(1) --parallel $(JOBS)$(if $(2), $(2))
# The same quietly: while it builds, Ninja's line of progress, and nothing at all when it is up to
# date (where Ninja would say "no work to do").
build_quietly = cmake --build --preset $(1) $(2) -- -n | grep -qx 'ninja: no work to do.' || $(call build,$(1),$(2))
# What to run for the presets without tests.
no_tests_fuzz := make fuzz
no_tests_bench := make bench
no_tests_release := make run

# How many whole suites make stress runs, and how many at a time.
STRESS_RUNS ?= 24
STRESS_AT_ONCE ?= 3

.PHONY: all build run test stress fuzz bench keycodes emulators screenshot man install clean

all: build

build:
	@$(call configure,$(PRESET))
	$(call build,$(PRESET))

# The release build says what it does while it builds, and nothing once it is up to date.
run:
	@$(call configure,release)
	@$(call build_quietly,release)
	@./build/release/selfcall

# At a terminal, the build's and the tests' progress in place, on one line each (tools/run-tests);
# into a log, every line. A preset without tests, or none by that name, is refused in one line (too
# many presets have tests to name them all in 55 characters: ctest names them).
test_refused = $(if $(filter $(PRESET),$(test_presets)),,$(if $(no_tests_$(PRESET)),PRESET=$(PRESET) \
    has no tests; try $(no_tests_$(PRESET)),no test preset $(PRESET) (see ctest --list-presets)))
test:
	@$(call need,base)$(call stop,$(test_refused))
	@$(call configure,$(PRESET))
	$(call build,$(PRESET))
	sh tools/run-tests --preset $(PRESET) --parallel $(JOBS)

# The whole suite STRESS_RUNS times, STRESS_AT_ONCE suites at a time with JOBS jobs each (tools/stress):
# each test that failed, with how often, and the verdict.
stress:
	@$(call need,base)$(call stop,$(test_refused))
	@$(call configure,$(PRESET))
	$(call build,$(PRESET))
	@sh tools/stress --preset $(PRESET) --runs $(STRESS_RUNS) --at-once $(STRESS_AT_ONCE) --jobs $(JOBS)

# The key decoder's fuzzer, for FUZZ_SECONDS (tools/fuzz: its progress, its log, what it found).
fuzz:
	@$(call configure,fuzz)
	$(call build,fuzz)
	@sh tools/fuzz $(FUZZ_SECONDS)

# Needs valgrind and strace (sh tools/setup bench); installs nothing itself.
bench:
	@$(call configure,bench)
	$(call build,bench)
	./build/bench/bench/selfcall_bench

# What this terminal sends for each key, and how many waits each one ends (tools/keycodes.cpp).
keycodes:
	@$(call configure,release)
	@$(call build_quietly,release,--target keycodes)
	@./build/release/tools/keycodes

# selfcall and keycodes in real terminal emulators under an X server of their own, keys typed as a
# person types them (tools/emulators; needs sh tools/setup emulators): a line for each emulator.
emulators:
	@$(call need,$(call sets_for,emulators))$(call configure,release)
	@$(call build_quietly,release,--target selfcall keycodes)
	@bash tools/emulators build/release

# README's picture: selfcall in xterm at the end of its run, as docs/selfcall.png.
screenshot:
	@$(call need,$(call sets_for,screenshot))$(call configure,release)
	@$(call build_quietly,release,--target selfcall)
	@bash tools/emulators --screenshot docs/selfcall.png build/release

# The manual page (needs man: sh tools/setup man).
man:
	@$(call need,$(call sets_for,man))man ./selfcall.1

# Into PREFIX (default /usr/local, which needs root). Checked before anything is built: make install
# could not write there when the directory that it would create PREFIX in (PREFIX itself where it
# exists, else its nearest existing parent) is not writable for this user, or PREFIX/bin exists and is
# not; install_unwritable is then "no", else empty.
install_prefix = $(or $(PREFIX),/usr/local)
# $(call and_above,DIR) is DIR and each directory above it, the nearest first; install_dir is the
# nearest of PREFIX's that is a directory, with "/." after it (which only a directory has).
and_above = $(1) $(if $(filter-out / .,$(1)),$(call and_above,$(or $(patsubst %/,%,$(dir $(1))),/)))
install_dir = $(firstword $(wildcard $(addsuffix /.,$(call and_above,$(install_prefix)))))
install_unwritable = $(shell [ -w "$(install_dir)" ] && \
    { [ ! -d "$(install_prefix)/bin" ] || [ -w "$(install_prefix)/bin" ]; } || echo no)
install_refused = $(install_prefix) is not writable: run as root, or PREFIX=DIR
install:
	@$(call stop,$(if $(install_unwritable),$(install_refused)))
	@$(call configure,release)
	$(call build,release)
	cmake --install build/release $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf build
