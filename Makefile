# make run   : install what is missing, build, play the demo in a window
# make test  : install what is missing, build, run every test (and the sanitizer build)
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
WEB_BUILD  ?= build-web
WEB_PORT   ?= 8000
# Debian's emscripten finds its JavaScript modules (acorn and the like) only through NODE_PATH.
export NODE_PATH ?= /usr/share/nodejs
JOBS       ?= $(shell nproc)
CMAKE_FLAGS ?=
# CI treats warnings as errors.
ifeq ($(CI),true)
CMAKE_FLAGS += -DK5_WERROR=ON
endif
FUZZ_SECONDS ?= 60

.PHONY: all deps build asan tsan run test test-unit test-asan test-web bench fuzz figures web \
        serve-web clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

$(ASAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DK5_SANITIZE=address,undefined \
	      -DK5_BENCH=OFF $(CMAKE_FLAGS)

asan: deps $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# ThreadSanitizer: whole real-time runs of the demo (fast music, No Sound and SDL's disk
# writer, with and without a lost device), seeks, pauses and the loop; any report fails. Builds only what the runs need.
$(TSAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DK5_SANITIZE=thread \
	      -DK5_BENCH=OFF $(CMAKE_FLAGS)

tsan: deps $(TSAN_BUILD)/CMakeCache.txt
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target k5_e2e_desktop_realtime_tests \
	      k5_transport_tests k5_e2e_desktop_tests
	$(TSAN_BUILD)/tests/k5_e2e_desktop_realtime_tests --gtest_filter='*ThreadSanitizerRun*'
	$(TSAN_BUILD)/tests/k5_transport_tests --gtest_filter='SeekInTheWindow*:LoopInTheWindow*'
	$(TSAN_BUILD)/tests/k5_e2e_desktop_tests --gtest_filter='ViewerKeys*'

# The figures of a real window (Xvfb) on the default data: sync, missed refreshes, CPU, memory
# and start-up time; then sync at a private PulseAudio's and PipeWire's sink against the screen.
# About eight minutes.
figures: build
	bench/figures.sh $(BUILD)
	bench/sync_figures.sh $(BUILD)

# The browser version: a static site in $(WEB_BUILD)/site (the page, kelvas5.js and .wasm, the
# default data set). libxmp for wasm is built once from Debian's source package and kept there.
$(WEB_BUILD)/CMakeCache.txt:
	emcmake cmake -S src/hosts/browser -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release \
	      -DK5_XMP_PREFIX=$(abspath $(WEB_BUILD))/libxmp -DK5_SITE_DATA=$(abspath $(BUILD))/data \
	      $(CMAKE_FLAGS)

web: deps $(BUILD)/CMakeCache.txt $(WEB_BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target dataset
	JOBS=$(JOBS) scripts/build-libxmp-wasm $(WEB_BUILD)/libxmp
	cmake --build $(WEB_BUILD) -j $(JOBS)

serve-web: web
	scripts/serve-web $(WEB_BUILD)/site $(WEB_PORT)

# The page in Debian's Chromium, headless, against the desktop program's own frames and lines.
test-web: build web
	node tests/browser/page_test.js $(WEB_BUILD)/site $(BUILD)

# Builds only the program and the data set, quietly, and plays from the directory make was run
# in, so F12's screenshots land there.
run: deps
	@CMAKE_FLAGS="$(CMAKE_FLAGS)" JOBS="$(JOBS)" scripts/build-quietly $(BUILD) kelvas5 dataset
	$(BUILD)/kelvas5 --data $(BUILD)/data $(ARGS)

test: build asan
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 600
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) --timeout 900 -L unit
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) --timeout 900 -L servers
	# The display lost under a running program (its X server killed, the window killed),
	# once under AddressSanitizer: the host thread must not end the process under the program.
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan-suppressions.txt:print_suppressions=0 \
	    $(ASAN_BUILD)/tests/k5_e2e_desktop_tests --gtest_filter='*x_server_killed*:*window_killed*'
	$(MAKE) --no-print-directory test-web
	$(MAKE) --no-print-directory tsan
	$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=20

bench: build
	$(BUILD)/k5bench --benchmark_min_time=0.2

$(FUZZ_BUILD)/CMakeCache.txt:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	      -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" \
	      -DK5_FUZZ=ON -DK5_TESTS=OFF -DK5_BENCH=OFF $(CMAKE_FLAGS)

fuzz: deps $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	scripts/run-fuzzers $(FUZZ_BUILD)/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(WEB_BUILD)
