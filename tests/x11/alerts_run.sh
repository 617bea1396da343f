#!/bin/bash
# Alerts in the real window on a real X server (Xvfb), inside the test
# network, with a private session bus on which a stand-in notification
# service (notification_recorder) writes down every notice it is sent.
#
# ∞ PING runs on three answering hosts, one in the silent range and 200
# answering hosts of 198.18.10.0/24; then, by nftables rules at the
# destination:
#   1. one host dropped: one "down" notice naming it, and the count in the
#      window's title;
#   2. the rule removed: one "up" notice naming it, the title as it was;
#   3. the 200 dropped at once: a few notices at most, all one notice updated
#      in place, the last giving the count of 200, as the title does;
#   4. the host that never answered is named in no notice;
#   5. STOP/BACK while they are down: the title as it was, and no notice
#      after it while hosts keep going down and coming back.
# Screenshots after each step and the notices are kept in OUT_DIR.
#
#   usage: alerts_run.sh BINARY CLOSE_WINDOW RECORDER OUT_DIR
set -u
source "$(dirname "$0")/lib.sh"

if [ "${1:-}" = "--inside-x" ]; then
    inside=1
    shift
fi
binary=$1 close_window=$2 recorder=$3 out=$4

readonly TITLE="Hopvane v1.0.2"
readonly DASH="—"
readonly FAMILY=inet TABLE=hopvane_alerts
readonly ANSWERING=(192.0.2.1 198.51.100.7 198.51.100.8)
readonly SILENT=198.19.5.5
readonly DROPPED=198.51.100.7
readonly BULK_NET=198.18.10.0/24 BULK_COUNT=200
# Deadlines, not expectations: a target goes down after 5 losses in a row
# (a lost probe takes 5 s: 4 s of waiting and the pause, so about 27 s with
# the 2 s of gathering), and comes back after 3 replies (the first to a
# probe that comes up to 5 s after the rule goes, the next a second apart).
readonly DOWN_LIMIT_S=60 UP_LIMIT_S=30 BULK_LIMIT_S=60
# How long nothing may be told after STOP/BACK while hosts change state:
# longer than both halves would take to be told by a program that kept
# alerting, the 200 coming back (about 9 s) and another host going down
# (about 27 s).
readonly QUIET_S=40
# Places on the 980-wide window, whose font is compiled in.
readonly TOOLBAR_Y=15 PING_X=340 STOP_BACK_X=45

drop_table() { ip netns exec "$HOPVANE_NS_DST" nft delete table "$FAMILY" "$TABLE" 2>/dev/null; }

if [ -z "${inside:-}" ]; then
    require_tools "xvfb, xdotool, imagemagick, dbus, nftables" \
        Xvfb xdpyinfo xdotool import convert dbus-daemon nft
    if [ -z "${HOPVANE_TESTNET:-}" ] || [ -z "${HOPVANE_NS_DST:-}" ]; then
        skip_or_fail "needs the test network (tests/netns/testnet.sh)"
    fi
    mkdir -p "$out"
    rm -f "$out"/*.png "$out/notices.tsv"
    XDG_RUNTIME_DIR=$(mktemp -d)
    export XDG_RUNTIME_DIR
    trap 'rm -rf "$XDG_RUNTIME_DIR"; drop_table' EXIT
    bash "$(dirname "$0")/with_xvfb.sh" bash "$0" --inside-x "$binary" "$close_window" \
        "$recorder" "$out"
    exit
fi

notices=$out/notices.tsv
log=$out/program.log
: >"$notices"
bus_pid="" recorder_pid="" pid=""
stop_all() {
    stop_program
    [ -n "$recorder_pid" ] && { kill "$recorder_pid" 2>/dev/null; wait "$recorder_pid" 2>/dev/null; }
    [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
    drop_table
}
trap stop_all EXIT

fail() {
    echo "FAIL: $*"
    echo "--- notices (id, replaces_id, urgency, summary, body) ---"
    cat "$notices"
    echo "--- title ---"
    [ -n "${id:-}" ] && xdotool getwindowname "$id"
    echo "--- program output ---"
    cat "$log"
    exit 1
}

start_session_bus

"$recorder" "$notices" >"$XDG_RUNTIME_DIR/recorder.out" 2>&1 &
recorder_pid=$!
for _ in $(seq 100); do
    grep -q '^ready$' "$XDG_RUNTIME_DIR/recorder.out" && break
    kill -0 "$recorder_pid" 2>/dev/null ||
        fail "the notification recorder exited: $(cat "$XDG_RUNTIME_DIR/recorder.out")"
    sleep 0.1
done
grep -q '^ready$' "$XDG_RUNTIME_DIR/recorder.out" || fail "the notification recorder is not ready"

# The rules at the destination live in a table of their own.
ip netns exec "$HOPVANE_NS_DST" nft -f - <<NFT || fail "cannot make the nftables table"
table $FAMILY $TABLE {
    chain input {
        type filter hook input priority -10;
    }
}
NFT
# drop ADDRESS_OR_PREFIX...: echo requests to exactly these are dropped.
drop() {
    local a
    ip netns exec "$HOPVANE_NS_DST" nft flush chain "$FAMILY" "$TABLE" input || fail "cannot flush the rules"
    for a in "$@"; do
        ip netns exec "$HOPVANE_NS_DST" nft add rule "$FAMILY" "$TABLE" input \
            ip daddr "$a" icmp type echo-request drop || fail "cannot drop $a"
    done
}

"$binary" >"$log" 2>&1 &
pid=$!

id=$(wait_window "$pid" "$MAIN_WINDOW" 100) || fail "no visible window titled '$TITLE'"

title() { xdotool getwindowname "$id" 2>/dev/null; }
shot() { import -window "$id" "$out/$1.png" || fail "no screenshot $1"; }
# Notices of an urgency (2: down, 1: up) from line FROM on (1-based).
notices_of() { tail -n +"$2" "$notices" | awk -F'\t' -v u="$1" '$3 == u'; }
lines() { wc -l <"$notices"; }

# wait_for SECONDS WHAT CONDITION...: polls CONDITION until it holds; fails
# naming WHAT when it has not by the deadline. Sets waited to the seconds taken.
waited=0
wait_for() {
    local limit=$1 what=$2 start=$SECONDS
    shift 2
    until "$@"; do
        kill -0 "$pid" 2>/dev/null || fail "the program exited while waiting for $what"
        [ $((SECONDS - start)) -lt "$limit" ] || fail "no $what within $limit s"
        sleep 0.2
    done
    waited=$((SECONDS - start))
}

typed="${ANSWERING[*]} $SILENT"
for n in $(seq "$BULK_COUNT"); do typed="$typed 198.18.10.$n"; done
xdotool mousemove --window "$id" 400 200 click 1
xdotool type --delay 3 "$typed"
xdotool mousemove --window "$id" $PING_X $TOOLBAR_Y click 1

# The first blocks on the screen answer (green) and the silent one shows
# lost probes (red); a few seconds more and every target has answered.
pinging() {
    shot 1-pinging
    [ "$(count_colour "$out/1-pinging.png" '#00FF00')" -gt 0 ] &&
        [ "$(count_colour "$out/1-pinging.png" '#FF0000')" -gt 0 ]
}
wait_for 60 "green and red cells" pinging
sleep 5
[ "$(lines)" -eq 0 ] || fail "notices before anything went down"
[ "$(title)" = "$TITLE" ] || fail "title '$(title)' while every answering host answers"

# 1. One host down.
drop "$DROPPED"
named_down() { notices_of 2 1 | grep -q "$DROPPED"; }
wait_for $DOWN_LIMIT_S "down notice naming $DROPPED" named_down
echo "one down: notice after $waited s: $(notices_of 2 1)"
[ "$(title)" = "$TITLE $DASH 1 down" ] || fail "title '$(title)' with one host down"
shot 2-one-down

# 2. Back up.
drop
named_up() { notices_of 1 1 | grep -q "$DROPPED"; }
wait_for $UP_LIMIT_S "up notice naming $DROPPED" named_up
echo "one up: notice after $waited s: $(notices_of 1 1)"
title_is_base() { [ "$(title)" = "$TITLE" ]; }
wait_for 5 "title '$TITLE' once the host is back" title_is_base
shot 3-one-up
# Gathered notices come 2 s after their first transition; anything more
# about the one host would have come by now.
sleep 3
[ "$(notices_of 2 1 | wc -l)" -eq 1 ] || fail "not exactly one down notice for one host"
[ "$(notices_of 1 1 | wc -l)" -eq 1 ] || fail "not exactly one up notice for one host"
notices_of 2 1 | awk -F'\t' '{ exit !($4 == "Hopvane: 1 down") }' ||
    fail "the down notice's summary is not 'Hopvane: 1 down'"
first_down_id=$(notices_of 2 1 | cut -f1)

# 3. The 200 at once.
from=$(($(lines) + 1))
drop "$BULK_NET"
bulk_down() {
    [ "$(title)" = "$TITLE $DASH $BULK_COUNT down" ] &&
        notices_of 2 "$from" | tail -n 1 | awk -F'\t' -v s="Hopvane: $BULK_COUNT down" '$4 == s' |
        grep -q .
}
wait_for $BULK_LIMIT_S "'Hopvane: $BULK_COUNT down' notice and title count" bulk_down
bulk_waited=$waited
sleep 5
bulk_lines=$(notices_of 2 "$from" | wc -l)
echo "$BULK_COUNT down: the count after $bulk_waited s, in $bulk_lines notices:"
notices_of 2 "$from"
[ "$bulk_lines" -le 3 ] || fail "$bulk_lines notices for $BULK_COUNT hosts going down at once"
[ "$(notices_of 1 "$from" | wc -l)" -eq 0 ] || fail "up notices while hosts only went down"
# The down notice still shown is updated in place: one id throughout.
[ "$(notices_of 2 1 | cut -f1 | sort -u)" = "$first_down_id" ] ||
    fail "the down notices are not one notice updated in place"
[ "$(title)" = "$TITLE $DASH $BULK_COUNT down" ] || fail "title '$(title)' after the notices"
shot 4-bulk-down

# 4. The host that never answered.
! grep -q "$SILENT" "$notices" || fail "a notice names $SILENT, which never answered"

# 5. STOP/BACK while 200 are down; then the 200 come back and another host
# goes down, unheard.
xdotool mousemove --window "$id" $STOP_BACK_X $TOOLBAR_Y click 1
wait_for 5 "title '$TITLE' after STOP/BACK" title_is_base
told=$(lines)
drop "${ANSWERING[0]}"
sleep $QUIET_S
[ "$(lines)" -eq "$told" ] || fail "notices after STOP/BACK"
[ "$(title)" = "$TITLE" ] || fail "title '$(title)' after STOP/BACK"
shot 5-after-stop
echo "after STOP/BACK: no notice in $QUIET_S s, title '$(title)'"

close_and_reap "$close_window" "$id"
echo "PASS"
