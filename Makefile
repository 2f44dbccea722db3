# Thin driver around the CMake build.
#   make        build every program into build/bin
#   make run    build and run the whole suite unattended (results in results/)
#               settings: PROGRAMS, REPEAT, OPTIONS_<program>, SUITE_PIN,
#               WINDOWS=1 (see tools/run-suite); BITS=64 builds only the
#               64-bit programs (into build-64/), needing no i386 packages
#   make quick  a first answer in about a minute: sysreport, addspeed64 and
#               a short strider64 (results in results-quick/), not the suite
# make, run, quick, test, bench, deps and deb install the Debian packages
# they need, printing the plan first (packages, upgrades with versions, the
# i386 architecture); NO_SYSTEM_CHANGES=1 stops them before an upgrade or a
# new architecture, naming the command that would do it.
#   make fleet INVENTORY=FILE  the suite on every host of an Ansible
#               inventory (fleet/suite.yml, tools/fleet); results in
#               fleet-results/; COLLECT=1 fetches without starting, STOP=1
#               stops the hosts' runs; ANSIBLE_ARGS for ansible-playbook
#               UPLOAD=URL (run, fleet) also sends the results to a benchlog serve
#   make test   build and run every test, then the ASan+UBSan and TSan builds
#   make bench  run the benchmarks that check the suite's own speed goals
#   make install    the programs, man pages, completions and docs under
#                   PREFIX (default /usr/local), staged under DESTDIR if set
#   make uninstall  removes what the last make install put there
#   make deb        the amd64 and i386 Debian packages in build/deb/

# Word sizes to build: "32 64" (default) or 64.
BITS         ?= 32 64
ifeq ($(strip $(BITS)),32 64)
BUILD_DIR    ?= build
else ifeq ($(strip $(BITS)),64)
BUILD_DIR    ?= build-64
else
$(error BITS must be "32 64" or 64, not "$(BITS)")
endif
empty :=
space := $(empty) $(empty)
SUITE_BITS_LIST = $(subst $(space),;,$(strip $(BITS)))
WITH_32      = $(filter 32,$(BITS))
ASAN_DIR     ?= build-asan
TSAN_DIR     ?= build-tsan
# The sanitizer trees keep line tables only: their reports still name file
# and line, and the trees build about a third faster than with full -g.
SANITIZE_DEBUG = -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1
JOBS         ?= $(shell nproc)
# New build trees are made for Ninja (package ninja-build), which schedules
# the compiles of a tree better than make; a tree keeps the generator it
# was made with.
generator     = $(if $(wildcard $(1)/CMakeCache.txt),,$(if $(shell command -v ninja),-G Ninja))
# Tests spend much of their time waiting (on services, deadlines, child
# programs), so ctest runs at least 4 at once even on fewer processors.
TEST_JOBS    ?= $(shell n=$$(nproc); [ $$n -lt 4 ] && n=4; echo $$n)
# What the last package step changed, repeated at the end of make run.
SETUP_RECORD  = $(BUILD_DIR)/setup-changes.txt
ensure        = sh tools/ensure-packages --for "make$(if $(MAKECMDGOALS), $(firstword $(MAKECMDGOALS)))" --record $(SETUP_RECORD)
PREFIX       ?= /usr/local
DESTDIR      ?=
DEB_DIR      ?= $(BUILD_DIR)/deb
BUILD_PACKAGES = cmake make ninja-build g++ libgtest-dev
BUILD_PACKAGES += $(if $(WITH_32),g++-multilib)
TEST_PACKAGES  =
RUN_PACKAGES   =
# guishell: FLTK with the X libraries libfltk.a links against, for each
# word size built (the i386 ones only with the 32-bit programs); Xvfb and
# xdotool drive the windowed tests.
GUI_LIBS       = libfltk1.3-dev libx11-dev libxext-dev libxft-dev libxrender-dev \
                 libxcursor-dev libxfixes-dev libxinerama-dev libfontconfig-dev
BUILD_PACKAGES += $(GUI_LIBS:%=%:amd64) $(if $(WITH_32),$(GUI_LIBS:%=%:i386))
TEST_PACKAGES  += xvfb xdotool
# The 32-bit programs are also run on an emulated processor without SSE.
TEST_PACKAGES  += $(if $(WITH_32),qemu-user)
# benchlog: JSON through nlohmann-json; plots (make run) and the plot test
# (make test) through gnuplot.
BUILD_PACKAGES += nlohmann-json3-dev
# The pages' interactive charts: dygraphs, inlined into benchlog at build time.
BUILD_PACKAGES += libjs-dygraphs
RUN_PACKAGES   += gnuplot-nox
TEST_PACKAGES  += gnuplot-nox
# Man pages are made from Markdown with pandoc; the package test builds the
# Debian packages and checks them and the man pages with lintian and man.
BUILD_PACKAGES += pandoc
TEST_PACKAGES  += lintian man-db dpkg-dev file
# make deb: dpkg-deb, dpkg-shlibdeps.
PACKAGE_PACKAGES = dpkg-dev
# The HTML report is checked in headless Chromium.
TEST_PACKAGES  += chromium
# Its printed pages are counted with pdfinfo (and looked at with pdftoppm).
TEST_PACKAGES  += poppler-utils
# benchlog serve: HTTP, SQLite, PostgreSQL and OpenSSL's SHA-256; the
# service's tests run a throw-away PostgreSQL cluster and load its pages in
# headless Chromium, as the HTML report's test does.
BUILD_PACKAGES += libcpp-httplib-dev libsqlite3-dev libpqxx-dev libssl-dev pkg-config
TEST_PACKAGES  += postgresql
# Its /metrics is checked with promtool; the package test verifies its
# systemd unit with systemd-analyze.
TEST_PACKAGES  += prometheus systemd
# The contention test loads processors with stress-ng.
TEST_PACKAGES  += stress-ng
# make bench compares the kernels with likwid-bench's.
BENCH_PACKAGES = likwid
# benchlog's figures and compare's: time and peak memory through /usr/bin/time.
BENCH_PACKAGES += time
# make fleet drives the hosts with Ansible; its test runs SSH daemons on
# loopback addresses and reads run.json with python3 (the apt module on
# the hosts needs python3-apt).
FLEET_PACKAGES = ansible-core $(RUN_PACKAGES)
TEST_PACKAGES  += ansible-core openssh-server python3 python3-apt
# make bench also loads the results service on SQLite and PostgreSQL.
BENCH_PACKAGES += postgresql
# make bench's hostile rows also run through nginx in front of the service.
BENCH_PACKAGES += nginx-light
# make bench's A/A section loads every processor with stress-ng.
BENCH_PACKAGES += stress-ng
# make bench reads the programs' figures and contention from benchlog json
# with jq (its readers' test too).
BENCH_PACKAGES += jq
TEST_PACKAGES  += jq

.PHONY: all build-dir deps test-deps bench-deps fleet-deps run quick run-owner-check fleet test bench clean install uninstall deb

# Under a lock beside the build tree, so two makes of one tree at once (a
# make fleet while another runs) build one after the other.
all: deps
	@mkdir -p $(BUILD_DIR)
	flock $(BUILD_DIR)/.build-lock sh -c 'cmake -S . -B $(BUILD_DIR) $(call generator,$(BUILD_DIR)) -DCMAKE_BUILD_TYPE=Release "-DSUITE_BITS=$(SUITE_BITS_LIST)" && cmake --build $(BUILD_DIR) -j $(JOBS)'

# The build folder for these BITS, for the shell tools (tools/suite.sh).
build-dir:
	@echo $(BUILD_DIR)

deps:
	@$(ensure) $(BUILD_PACKAGES) $(RUN_PACKAGES)

test-deps:
	@$(ensure) $(BUILD_PACKAGES) $(TEST_PACKAGES)

bench-deps:
	@$(ensure) $(BUILD_PACKAGES) $(BENCH_PACKAGES)

fleet-deps:
	@$(ensure) $(FLEET_PACKAGES)

# The settings (PROGRAMS, REPEAT, OPTIONS_<program>, SUITE_PIN, WINDOWS)
# reach run-suite through the environment, also when given to make;
# run-suite ends with the line of what set-up changed.
run quick: export SUITE_SETUP_RECORD = $(abspath $(SETUP_RECORD))
run: run-owner-check all
	@sh tools/run-suite $(BUILD_DIR)/bin results
	@if [ -n "$(UPLOAD)" ]; then $(BUILD_DIR)/bin/benchlog upload "$(UPLOAD)" results; fi

quick: run-owner-check all
	@sh tools/run-suite --quick $(BUILD_DIR)/bin results-quick

run-owner-check:
	@if [ "$$(id -u)" -eq 0 ] && [ "$$(stat -c %u .)" -ne 0 ]; then \
	  echo "make run: warning: running as root in a tree owned by $$(stat -c %U .):"; \
	  echo "  $(BUILD_DIR)/ and results/ will belong to root.  Install the packages once with"; \
	  echo "  'sudo make deps' and then run 'make run' as yourself."; \
	fi

# The suite on the hosts of INVENTORY (ONLY=host1,host2 limits it; UPLOAD=URL
# sends each host's results with benchlog upload; COLLECT=1, STOP=1 and the
# other settings: tools/fleet).  BIN=DIR takes programs already built there
# instead of building; FLEET_RESULTS=DIR gathers the results there instead
# of fleet-results/.
# exec: make passes a TERM to its recipe's shell, which must be tools/fleet
# itself so that it stops the hosts' runs.
fleet: fleet-deps $(if $(BIN),,all)
	@exec sh tools/fleet "$(if $(BIN),$(BIN),$(BUILD_DIR)/bin)"

test: test-deps all
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(TEST_JOBS)
	cmake -S . -B $(ASAN_DIR) $(call generator,$(ASAN_DIR)) -DCMAKE_BUILD_TYPE=Debug $(SANITIZE_DEBUG) -DSUITE_SANITIZE=ON
	cmake --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && ctest --output-on-failure -j $(TEST_JOBS)
	cmake -S . -B $(TSAN_DIR) $(call generator,$(TSAN_DIR)) -DCMAKE_BUILD_TYPE=Debug $(SANITIZE_DEBUG) -DSUITE_TSAN=ON
	cmake --build $(TSAN_DIR) -j $(JOBS) --target tsan-tests
	cd $(TSAN_DIR) && ctest --output-on-failure -j $(TEST_JOBS) -L tsan

bench: bench-deps all
	@sh tools/bench $(BUILD_DIR)/bin $(BUILD_DIR)

install: all
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

uninstall:
	DESTDIR="$(DESTDIR)" cmake -DMANIFEST=$(BUILD_DIR)/install_manifest.txt -P cmake/uninstall.cmake

deb: all
	@sh tools/ensure-packages --for "make deb" $(PACKAGE_PACKAGES)
	sh tools/make-deb $(BUILD_DIR) $(DEB_DIR)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(TSAN_DIR)
