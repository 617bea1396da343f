#!/bin/bash
# Runs CMD on an X server of its own (Xvfb, 1280x800, 24-bit) and stops the
# server afterwards; exits with CMD's exit code.
#
#   usage: with_xvfb.sh CMD [ARGS...]
#
# Each display from :100 on is tried until a server keeps one: Xvfb takes
# its lock file atomically and gives up when another server holds the lock
# or the socket, so tests started at once never share a display, as
# xvfb-run's check-then-start allowed. A user's own displays (:0 and up)
# are never touched. The server writes its number to -displayfd once it
# accepts clients.
set -u

number_file=$(mktemp)
log=$(mktemp)
server=""
trap '[ -n "$server" ] && { kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; }
      rm -f "$number_file" "$log"' EXIT

# Starts Xvfb on display $1; true once it is ready, false when it gave up.
start_server() {
    : >"$number_file"
    # -noreset: an X server resets itself when its last client leaves, and a
    # client that connects meanwhile is refused ("could not connect to
    # display"). The readiness check below is such a last client.
    Xvfb ":$1" -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$number_file" \
        >"$log" 2>&1 &
    server=$!
    for _ in $(seq 200); do
        [ -s "$number_file" ] && return 0
        kill -0 "$server" 2>/dev/null || { wait "$server" 2>/dev/null; server=""; return 1; }
        sleep 0.05
    done
    echo "with_xvfb.sh: Xvfb on :$1 was not ready in 10 s:" >&2
    cat "$log" >&2
    exit 1
}

for number in $(seq 100 199); do
    start_server "$number" && break
done
if [ -z "$server" ]; then
    echo "with_xvfb.sh: no free display from :100 to :199; the last server said:" >&2
    cat "$log" >&2
    exit 1
fi
export DISPLAY=":$number"

# Start CMD once a client is served.
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
"$@"
