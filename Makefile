# Thin driver around the CMake build.
#   make        build every program into build/bin
#   make run    build and run the whole suite unattended (results in results/);
#               UPLOAD=URL also sends them to a benchlog serve at URL
#   make test   build and run every test, then the ASan+UBSan and TSan builds
#   make bench  run the benchmarks that check the suite's own speed goals

BUILD_DIR    ?= build
ASAN_DIR     ?= build-asan
TSAN_DIR     ?= build-tsan
JOBS         ?= $(shell nproc)
BUILD_PACKAGES = cmake make g++ g++-multilib libgtest-dev
TEST_PACKAGES  =
RUN_PACKAGES   =
# guishell: FLTK with the X libraries libfltk.a links against, for both
# word sizes; Xvfb and xdotool drive the windowed tests.
GUI_LIBS       = libfltk1.3-dev libx11-dev libxext-dev libxft-dev libxrender-dev \
                 libxcursor-dev libxfixes-dev libxinerama-dev libfontconfig-dev
BUILD_PACKAGES += $(GUI_LIBS:%=%:amd64) $(GUI_LIBS:%=%:i386)
TEST_PACKAGES  += xvfb xdotool
# The 32-bit programs are also run on an emulated processor without SSE.
TEST_PACKAGES  += qemu-user
# benchlog: JSON through nlohmann-json; plots (make run) and the plot test
# (make test) through gnuplot.
BUILD_PACKAGES += nlohmann-json3-dev
RUN_PACKAGES   += gnuplot-nox
TEST_PACKAGES  += gnuplot-nox
# benchlog serve: HTTP, SQLite, PostgreSQL and OpenSSL's SHA-256; the
# service's tests run a throw-away PostgreSQL cluster and load its pages in
# headless Chromium, as the HTML report's test does.
BUILD_PACKAGES += libcpp-httplib-dev libsqlite3-dev libpqxx-dev libssl-dev pkg-config
TEST_PACKAGES  += postgresql chromium
# make bench compares the kernels with likwid-bench's.
BENCH_PACKAGES = likwid
# benchlog's figures and compare's: time and peak memory through /usr/bin/time.
BENCH_PACKAGES += time
# ... and loads the results service on SQLite and PostgreSQL.
BENCH_PACKAGES += postgresql

.PHONY: all deps test-deps bench-deps run test bench clean

all: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD_DIR) -j $(JOBS)

deps:
	@sh tools/ensure-packages $(BUILD_PACKAGES) $(RUN_PACKAGES)

test-deps:
	@sh tools/ensure-packages $(BUILD_PACKAGES) $(TEST_PACKAGES)

bench-deps:
	@sh tools/ensure-packages $(BUILD_PACKAGES) $(BENCH_PACKAGES)

run: all
	@sh tools/run-suite $(BUILD_DIR)/bin results
	@if [ -n "$(UPLOAD)" ]; then $(BUILD_DIR)/bin/benchlog upload "$(UPLOAD)" results; fi

test: test-deps all
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DSUITE_SANITIZE=ON
	cmake --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && ctest --output-on-failure -j $(JOBS)
	cmake -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DSUITE_TSAN=ON
	cmake --build $(TSAN_DIR) -j $(JOBS)
	cd $(TSAN_DIR) && ctest --output-on-failure -j $(JOBS) -L tsan

bench: bench-deps all
	@sh tools/bench $(BUILD_DIR)/bin

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(TSAN_DIR)
