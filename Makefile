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

.PHONY: all build run test stress fuzz bench keycodes emulators screenshot man install deb deb-test \
    deb-reproducible check-terminal check-paths check-install ci clean

all: build

build:
	@$(call configure,$(PRESET))
	$(call build,$(PRESET))

# make run, make keycodes and make install take the release build: a PRESET given to them (on the
# command line, or from the environment) is refused, unless it is that one.
release_only = $(if $(filter file,$(origin PRESET)),,$(if $(filter-out release,$(PRESET)),make $@ takes no \
    PRESET: it uses the release build))

# The release build says what it does while it builds, and nothing once it is up to date.
run:
	@$(call stop,$(release_only))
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

# Needs valgrind and strace (sh tools/setup bench); installs nothing itself. BENCH_RUNS: how many
# runs of each (the benchmark's own count when empty).
BENCH_RUNS ?=
bench:
	@$(call configure,bench)
	$(call build,bench)
	./build/bench/bench/selfcall_bench$(if $(BENCH_RUNS), $(BENCH_RUNS))

# What this terminal sends for each key, and how many waits each one ends (tools/keycodes.cpp).
keycodes:
	@$(call stop,$(release_only))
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
install_unwritable = $(shell dir='$(install_prefix)'; while [ ! -d "$$dir" ]; do dir=$$(dirname "$$dir"); done; \
    [ -w "$$dir" ] && { [ ! -d '$(install_prefix)/bin' ] || [ -w '$(install_prefix)/bin' ]; } || echo no)
install_refused = $(install_prefix) is not writable: run as root, or PREFIX=DIR
install:
	@$(call stop,$(release_only))
	@$(call stop,$(if $(install_unwritable),$(install_refused)))
	@$(call configure,release)
	$(call build,release)
	cmake --install build/release $(if $(PREFIX),--prefix $(PREFIX))

# The Debian package, build/selfcall_VERSION_ARCH.deb, built from a copy of the work tree in build/deb,
# then checked: lintian, what it holds, and its program's hardening and the release build's (tools/deb).
deb:
	@$(call need,base $(call sets_for,deb))
	@$(call configure,release)
	@$(call build_quietly,release)
	@JOBS=$(JOBS) sh tools/deb build
	@sh tools/deb check build/release/selfcall

# As root: installs the package that make deb built, runs it, finds its manual page, removes it, and
# sees that nothing of it is left.
deb-test:
	@$(call stop,$(if $(filter 0,$(shell id -u)),,make deb-test installs a package: run it as root))
	@$(call need,base $(call sets_for,deb-test))
	@sh tools/deb installed

# The last commit built twice, in two clones at different paths: the packages must be the same.
deb-reproducible:
	@$(call need,base $(call sets_for,deb-reproducible))
	@JOBS=$(JOBS) sh tools/deb reproducible

# What make test shows at a terminal, and that a run that finds no tests fails (tools/check-terminal).
check-terminal:
	@bash tools/check-terminal

# What each optional path says to a user who lacks its tools, or root (tools/check-paths).
check-paths:
	@bash tools/check-paths

# make install into a directory of its own under TMPDIR, removed after: the program and its manual page
# are where they belong.
check-install:
	@prefix=$$(mktemp -d "$${TMPDIR:-/tmp}/selfcall-install.XXXXXX") && trap 'rm -rf "$$prefix"' EXIT && \
	$(MAKE) install PREFIX="$$prefix" >/dev/null && \
	{ test -x "$$prefix/bin/selfcall" || { echo "install: no $$prefix/bin/selfcall" >&2; exit 1; }; } && \
	{ test -f "$$prefix/share/man/man1/selfcall.1" || { echo "install: no manual page" >&2; exit 1; }; } && \
	echo "installed $$prefix/bin/selfcall and $$prefix/share/man/man1/selfcall.1"

# Every step of CI, in CI's order, as CI runs it (tools/ci; sh tools/ci --list names them).
ci:
	@sh tools/ci

clean:
	rm -rf build
