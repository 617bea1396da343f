# Everything set-up needs on a fresh Debian 12 machine:
#   make run    install what is missing, build the program, grant CAP_NET_RAW, start the window
#   make test   install what is missing, build, run every test, every test
#               again under ASan+UBSan (make asan), the engines' and offscreen
#               GUI tests under ThreadSanitizer (make tsan), and each
#               libFuzzer target for 20 s (make fuzz-ci)
#   make fuzz   run each libFuzzer target for 10 minutes
#   make package       the Debian package (release build, cpack), checked with
#                      appstreamcli, desktop-file-validate and lintian
#   make package-test  installs it in a clean Debian root, starts it there, purges it

BUILD_DIR ?= build
TSAN_DIR  ?= build-tsan
ASAN_DIR  ?= build-asan
FUZZ_DIR  ?= build-fuzz
PACKAGE_DIR ?= build-package
FUZZ_TARGETS := fuzz_parse_input fuzz_icmp fuzz_format fuzz_export fuzz_labels
BIN       := $(BUILD_DIR)/app/hopvane
SUDO      := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)
# ccache keeps compiled objects between runs and clones where the machine
# keeps its cache (~/.cache/ccache): a fresh machine gains nothing and loses
# little. Asked for in the recipe, after deps may have installed it.
CMAKE_LAUNCHER = $$(command -v ccache >/dev/null && echo -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
CMAKE_GEN = -G Ninja $(CMAKE_LAUNCHER)
# Objects are the same whichever clone compiled them; the precompiled
# headers' own time stamps and definitions do not change what they hold.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime
# Tests at once in each stage. Each network test builds its
# own namespaces, and most of a test's time is spent waiting for the network;
# the Xvfb tests share a lock (RESOURCE_LOCK xvfb).
CTEST_JOBS ?= 2
# CI builds with warnings as errors (.ci/run): the release build, which
# compiles every target, and the fuzz targets with clang. The sanitizer
# builds keep them warnings: GCC's flow analysis at their -O1 reports
# uninitialized reads inside std::regex and std::function that are not
# there. A user's newer compiler may warn about more, which must not stop
# `make run`.
WERROR ?= OFF

.PHONY: all deps configure build build-app run test lint asan asan-build asan-run tsan tsan-build tsan-run fuzz-build fuzz-ci fuzz fuzz-run bench package package-test clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DHOPVANE_WERROR=$(WERROR) \
	  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

build: configure
	cmake --build $(BUILD_DIR)

# The program alone, in the same build tree: make run needs no test or benchmark.
build-app: configure
	cmake --build $(BUILD_DIR) --target hopvane_app

# The display is checked first: installing and building take over a minute on
# a fresh machine, and without a display the window cannot open anyway.
run:
	@if [ -z "$$DISPLAY" ]; then \
	  echo "make run: no X display (DISPLAY is not set). Hopvane is a desktop program:"; \
	  echo "run it from an X11 session, or under Xvfb: xvfb-run -a make run"; \
	  exit 1; \
	fi
	$(MAKE) build-app
	@# Raw ICMP sockets need CAP_NET_RAW; relinking drops it, so grant it on every run.
	@# Permitted only: the program raises it around socket() and nowhere else.
	$(SUDO) setcap cap_net_raw+p $(BIN)
	$(BIN)

# Each stage names itself with the time, so a log shows where the time went.
# The next stage's build runs, at a lower priority, beside the current
# stage's tests, which mostly wait for the network (scripts/test-stages.sh).
test: build
	MAKE="$(MAKE)" CTEST_JOBS=$(CTEST_JOBS) BUILD_DIR=$(BUILD_DIR) ASAN_DIR=$(ASAN_DIR) \
	  TSAN_DIR=$(TSAN_DIR) FUZZ_DIR=$(FUZZ_DIR) WERROR=$(WERROR) bash scripts/test-stages.sh

# The house style: every C and C++ file as clang-format writes it, and the
# names of the engine, the shell, the tests and the benchmarks as their
# .clang-tidy files say (over the release build's compile commands: the
# sources git tracks, never what moc or the build writes). clang-tidy cannot
# read GCC's precompiled headers: it reads the commands without them.
LINT_SOURCES = $$(git ls-files '*.cpp' '*.h' '*.c')
LINT_DB = $(BUILD_DIR)/lint-db
lint: build
	clang-format --dry-run --Werror $(LINT_SOURCES)
	mkdir -p $(LINT_DB)
	sed -E 's/ -Winvalid-pch//g; s/ -include [^ ]*cmake_pch\.hxx//g' $(BUILD_DIR)/compile_commands.json \
	  > $(LINT_DB)/compile_commands.json
	run-clang-tidy -p $(LINT_DB) -quiet -j 2 '^$(CURDIR)/(internal|app|tests|bench)/.*\.cpp$$' > $(BUILD_DIR)/clang-tidy.log 2>&1 \
	  || { grep -E "error:|warning:" $(BUILD_DIR)/clang-tidy.log | sort -u; exit 1; }

# The whole suite again under AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer; any report ends its process and fails the test.
# Qt 6.4 on Debian 12 shows no leaks here, x11 tests included; should a
# library outside the project leak, tests/lsan.supp lists it, never our code.
ASAN_ENV := ASAN_OPTIONS="detect_leaks=1 abort_on_error=0 halt_on_error=1 detect_stack_use_after_return=1 strict_init_order=1" \
  LSAN_OPTIONS="suppressions=$(CURDIR)/tests/lsan.supp print_suppressions=0" \
  UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1"
asan: asan-build asan-run
asan-build: deps
	cmake -S . -B $(ASAN_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DHOPVANE_ASAN=ON -DHOPVANE_BUILD_BENCH=OFF -DHOPVANE_WERROR=OFF
	cmake --build $(ASAN_DIR)
asan-run:
	$(ASAN_ENV) scripts/ctest-stage.sh $(ASAN_DIR) -j$(CTEST_JOBS) --output-on-failure --timeout 900

# Every test again under ThreadSanitizer, but those it has nothing to show
# for: a new test joins it unless it says otherwise. Left out: the x11 ones
# (the X libraries are not instrumented either), binaries that start no
# thread (tests/CMakeLists.txt: not even built here), and the hostile-paste
# test (label slow), which is about memory and input, covered by the release
# and ASan stages, and would take minutes more under TSan.
# Qt is not instrumented: tests/tsan.supp hides what happens inside Qt alone.
TSAN_SKIP   ?= x11|slow
TSAN_TARGET ?= hopvane_test_binaries
tsan: tsan-build tsan-run
tsan-build: deps
	cmake -S . -B $(TSAN_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DHOPVANE_TSAN=ON -DHOPVANE_BUILD_BENCH=OFF -DHOPVANE_WERROR=OFF
	cmake --build $(TSAN_DIR) --target $(TSAN_TARGET)
tsan-run:
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp" \
	  setarch $$(uname -m) -R scripts/ctest-stage.sh $(TSAN_DIR) -j$(CTEST_JOBS) --output-on-failure -LE '$(TSAN_SKIP)' --timeout 900

# libFuzzer targets (clang), engines under ASan+UBSan. Each run starts from the
# committed seeds in tests/fuzz/corpus/ and keeps what it finds in
# $(FUZZ_DIR)/corpus/; a crash leaves its input in $(FUZZ_DIR)/artifacts/ and
# fails the run: turn it into a unit test.
fuzz-build: deps
	cmake -S . -B $(FUZZ_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DHOPVANE_FUZZ=ON \
	  -DHOPVANE_WERROR=$(WERROR)
	cmake --build $(FUZZ_DIR)

FUZZ_SECONDS ?= 600
FUZZ_FLAGS = -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -timeout=10 -max_len=65536 \
  -print_final_stats=1

# Bounded, for every test run: 20 s per target.
fuzz-ci:
	$(MAKE) fuzz-run FUZZ_SECONDS=20

# Longer, by hand: 10 minutes per target (FUZZ_SECONDS=... to change).
fuzz:
	$(MAKE) fuzz-run

fuzz-run: fuzz-build
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_DIR)/corpus/$$t $(FUZZ_DIR)/artifacts/$$t; \
	  echo "== $$t: $(FUZZ_SECONDS) s"; \
	  rc=0; $(FUZZ_DIR)/tests/fuzz/$$t $(FUZZ_FLAGS) -artifact_prefix=$(FUZZ_DIR)/artifacts/$$t/ \
	    $(FUZZ_DIR)/corpus/$$t tests/fuzz/corpus/$$t > $(FUZZ_DIR)/$$t.log 2>&1 || rc=$$?; \
	  grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY)' $(FUZZ_DIR)/$$t.log; \
	  [ $$rc -eq 0 ] || { echo "$$t failed (exit $$rc): see $(FUZZ_DIR)/$$t.log"; exit 1; }; \
	done

bench: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD_DIR)
	for b in $(BUILD_DIR)/bench/*_bench; do $$b; done
	$(BUILD_DIR)/bench/stats_memory
	$(BUILD_DIR)/bench/stats_day

# The program alone in its own release build (no tests, no benchmarks), then
# the .deb. Its postinst grants cap_net_raw+p, as make run and cmake --install do.
# Built with Debian's hardening flags, as a binary holding a capability should
# be: fortified libc calls, stack protector, relocations read-only from the start.
DEB_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
package: deps
	cmake -S . -B $(PACKAGE_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release \
	  -DHOPVANE_BUILD_TESTS=OFF -DHOPVANE_BUILD_BENCH=OFF \
	  -DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CXXFLAGS | sed 's/-g //')" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)"
	cmake --build $(PACKAGE_DIR)
	rm -f $(PACKAGE_DIR)/hopvane_*.deb
	cd $(PACKAGE_DIR) && cpack -G DEB
	CI=true bash tests/package/checks.sh $(PACKAGE_DIR)

package-test: package
	@# 77: skipped (not root, no mirror); the script says why.
	bash tests/package/clean_root.sh $(PACKAGE_DIR) $(PACKAGE_DIR)/clean-root-window.png || [ $$? -eq 77 ]

clean:
	rm -rf $(BUILD_DIR) $(TSAN_DIR) $(ASAN_DIR) $(FUZZ_DIR) $(PACKAGE_DIR)
