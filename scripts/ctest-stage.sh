#!/usr/bin/env bash
# One stage's tests: ctest in BUILD_DIR with the arguments given.
#
#   scripts/ctest-stage.sh BUILD_DIR [CTEST_ARGS...]
#
# A selection of no test fails the stage. Under CI=true so does any check
# that did not run: a test CTest counts as skipped, a GoogleTest or Qt Test
# case that skipped inside a passing binary, and a GoogleTest binary that
# ran no test at all (a filter that no longer matches anything). A skip by
# hand only says why (tests/ctest/skip_reasons.sh).
set -euo pipefail
dir=$1
shift
out=$(mktemp)
trap 'rm -f "$out"' EXIT

status=0
(cd "$dir" && ctest --no-tests=error "$@") 2>&1 | tee "$out" || status=$?
[ "${CI:-}" = true ] || exit "$status"

# The tests CTest lists at the end as not run (skipped or not found).
not_run=$(sed -n '/^The following tests did not run:/,/^$/p' "$out" | grep -E '^[[:space:]]+[0-9]+ - ' || true)
# Cases skipped inside binaries that passed, and binaries that ran nothing.
skipped_inside=$(awk '
/^[0-9]+\/[0-9]+ Testing: / { test = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", test); next }
/^Output:$/ { inside = 1; next }
/^<end of output>$/ { inside = 0; next }
inside && (/^\[  SKIPPED \] [A-Za-z_]/ || /^SKIP   : / || /Running 0 tests from/) { print "  " test ": " $0 }
' "$dir/Testing/Temporary/LastTest.log" | sort -u)

if [ -n "$not_run" ] || [ -n "$skipped_inside" ]; then
    echo "Under CI every selected test must run; these did not:"
    [ -z "$not_run" ] || echo "$not_run"
    [ -z "$skipped_inside" ] || echo "$skipped_inside"
    exit 1
fi
exit "$status"
