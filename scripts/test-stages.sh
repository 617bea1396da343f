#!/usr/bin/env bash
# The stages of `make test`, in order: the release suite, the suite under
# ASan+UBSan, under ThreadSanitizer, then fuzzing, and the style check.
# Each stage's tests spend most of their time waiting for the test network,
# so the next stage's build runs beside them at a lower priority; a stage
# starts only once its build has finished, and a failed build fails the run
# with its log. The style check (clang-tidy over every file) runs beside the
# last two stages, which leave a core idle, and is awaited at the end: run
# first it held up the sanitizer build behind it by its whole length.
set -euo pipefail
cd "$(dirname "$0")/.."

: "${MAKE:=make}" "${BUILD_DIR:=build}" "${ASAN_DIR:=build-asan}" "${TSAN_DIR:=build-tsan}"
: "${FUZZ_DIR:=build-fuzz}" "${WERROR:=OFF}"

stage() { echo "== $(date +%T) $*"; }

background_pids=()
trap 'for p in "${background_pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT

# Starts `make TARGET` niced in the background, its output in LOG.
build_beside() {
  local target=$1 log=$2
  nice -n 15 $MAKE --no-print-directory "$target" WERROR="$WERROR" >"$log" 2>&1 &
  background_pids+=($!)
  eval "pid_${target//-/_}=$!"
}

# Waits for the build started by build_beside; on failure shows its log.
await_build() {
  local target=$1 log=$2 pid_var="pid_${1//-/_}"
  if ! wait "${!pid_var}"; then
    echo "$target failed:"
    tail -n 60 "$log"
    exit 1
  fi
  local steps
  steps=$(grep -c '^\[' "$log" || true)
  [ "$steps" = 0 ] && steps="" || steps=": $steps build steps"
  echo "   ($target finished$steps, log $log)"
}

mkdir -p "$BUILD_DIR"
asan_log=$PWD/$BUILD_DIR/asan-build.log
tsan_log=$PWD/$BUILD_DIR/tsan-build.log
fuzz_log=$PWD/$BUILD_DIR/fuzz-build.log
lint_log=$PWD/$BUILD_DIR/lint.log

build_beside asan-build "$asan_log"

stage "release build: every test"
scripts/ctest-stage.sh "$BUILD_DIR" -j"$CTEST_JOBS" --output-on-failure --timeout 600

await_build asan-build "$asan_log"
build_beside tsan-build "$tsan_log"
stage "AddressSanitizer + UndefinedBehaviorSanitizer: every test"
$MAKE --no-print-directory asan-run

await_build tsan-build "$tsan_log"
build_beside fuzz-build "$fuzz_log"
build_beside lint "$lint_log"
stage "ThreadSanitizer: every test that starts threads but the x11 and slow ones (clang-format and clang-tidy beside)"
$MAKE --no-print-directory tsan-run

await_build fuzz-build "$fuzz_log"
stage "libFuzzer: each target for 20 s"
$MAKE --no-print-directory fuzz-run FUZZ_SECONDS=20 WERROR="$WERROR"

stage "style: clang-format and clang-tidy"
await_build lint "$lint_log"
stage "all stages passed"
