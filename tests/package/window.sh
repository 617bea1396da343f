#!/bin/bash
# Runs as the normal user under xvfb-run inside the clean root (see
# inside_root.sh): starts the program, waits for its window to be viewable,
# records it and the process's capability sets, then ends it by its PID.
#
#   usage: window.sh BINARY TITLE
set -u
binary=$1 title=$2
export DBUS_SESSION_BUS_ADDRESS=disabled:
export XDG_RUNTIME_DIR=$(mktemp -d)
"$binary" >/tmp/hopvane.log 2>&1 &
pid=$!
echo "pid $pid"
id=""
# Qt also makes an unmapped leader window with the same name: look for a
# viewable one, for as long as a busy machine may need.
deadline=$((SECONDS + 60))
while [ "$SECONDS" -lt "$deadline" ]; do
    for w in $(xwininfo -root -tree | awk -v t="\"$title\":" 'index($0, t) { print $1 }'); do
        if xwininfo -id "$w" | grep -q 'Map State: IsViewable'; then
            id=$w
            break 2
        fi
    done
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
status=0
if [ -z "$id" ]; then
    echo "FAIL: no viewable window titled '$title'"
    status=1
else
    xwininfo -id "$id" | sed -n 's/^xwininfo: //p; s/^ *\(Width\|Height\|Map State\): /  \1: /p'
    xwd -silent -id "$id" -out /tmp/window.xwd || true
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "FAIL: the program exited"
        status=1
    else
        grep -E '^(Uid|CapInh|CapPrm|CapEff|CapBnd|CapAmb):' "/proc/$pid/status"
        eff=$(awk '/^CapEff:/ { print $2 }' "/proc/$pid/status")
        prm=$(awk '/^CapPrm:/ { print $2 }' "/proc/$pid/status")
        [ "$eff" = 0000000000000000 ] || { echo "FAIL: CapEff is $eff, not 0"; status=1; }
        # CAP_NET_RAW is bit 13; nothing else may be permitted.
        (( (16#$prm & ~(1 << 13)) == 0 )) || { echo "FAIL: CapPrm $prm holds more than cap_net_raw"; status=1; }
    fi
fi
kill "$pid" 2>/dev/null
wait "$pid"
echo "program ended (exit $?)"
echo "--- program output ---"
cat /tmp/hopvane.log
echo "--- end ---"
exit $status
