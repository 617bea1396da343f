#!/bin/sh
# Prints why tests were skipped, from CTest's log of the run just ended.
#
#   usage: skip_reasons.sh LastTest.log
#
# CTest runs this after the tests (CTEST_CUSTOM_POST_TEST): it shows a skipped
# test's own output only with -V, so an unprivileged run would otherwise say
# "Skipped" without saying why. Two kinds of skip are recognised:
#   - a GoogleTest case that called GTEST_SKIP: the message after "Skipped";
#   - a script that exits 77 after a line "<name>: skipping ...": every line
#     of its output with that "<name>: " prefix but a bare "skipping (exit 77)".
log=${1:?usage: skip_reasons.sh LastTest.log}
# While ctest runs (and so while it runs us) the log is still being written
# under a temporary name; it is renamed once ctest ends.
[ -r "$log.tmp" ] && log=$log.tmp
[ -r "$log" ] || exit 0

awk '
function flush(   i, n) {
    if (test == "") return
    n = 0
    if (gtest_skip) {
        for (i = 1; i <= nlines; i++) {
            if (lines[i] ~ /: Skipped$/) { take = 1; continue }
            if (lines[i] ~ /^\[  SKIPPED \]/) take = 0
            if (take && lines[i] != "") reasons[++n] = lines[i]
        }
    } else if (prefix != "") {
        for (i = 1; i <= nlines; i++)
            if (index(lines[i], prefix) == 1 && lines[i] !~ /: skipping \(exit [0-9]+\)$/)
                reasons[++n] = lines[i]
    }
    if (n > 0) {
        if (!header) { print ""; print "Why tests were skipped:"; header = 1 }
        for (i = 1; i <= n; i++) printf "  %s: %s\n", test, reasons[i]
    }
    test = ""
}
/^[0-9]+\/[0-9]+ Testing: / {
    flush()
    test = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", test)
    nlines = 0; in_output = 0; gtest_skip = 0; prefix = ""; take = 0
    next
}
test == "" { next }
/^Output:$/ { in_output = 1; getline; next }
/^<end of output>$/ { in_output = 0; next }
in_output {
    lines[++nlines] = $0
    if (match($0, /^[A-Za-z0-9_.\/-]+: skipping/)) prefix = substr($0, 1, index($0, ": ") + 1)
    next
}
/^Skip regular expression found in output/ { gtest_skip = 1 }
END { flush() }
' "$log"
