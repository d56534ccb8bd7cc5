#!/bin/sh
# The CPU of a shown and of a minimised window under a window manager (openbox on Xvfb): the
# same 30 s of the demo with the No Sound device, once shown and once minimised as soon as it
# is mapped (xdotool windowminimize), measured by proc_cpu.py; the diagnostic logs say whether
# the scenes went on (the timeline) and what the host presented.
# usage: bench/minimised_cpu.sh [BUILD_DIR] [SECONDS]
set -eu
# The private X server's window, not one on the session's Wayland desktop (which the program
# prefers where both are named).
unset WAYLAND_DISPLAY
BUILD=$(cd "${1:-build}" && pwd)
SECONDS_PLAYED=${2:-30}
HERE=$(cd "$(dirname "$0")" && pwd)
OUT=$(mktemp -d /tmp/k5-minimised.XXXXXX)
PIDS=""
trap 'for pid in $PIDS; do kill "$pid" 2>/dev/null || true; done' EXIT INT TERM

exec 3>"$OUT/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$OUT/xvfb.log" 2>&1 &
PIDS="$PIDS $!"
for _ in $(seq 100); do [ -s "$OUT/display" ] && break; sleep 0.05; done
DISPLAY=":$(head -n1 "$OUT/display")"
export DISPLAY
openbox >"$OUT/openbox.log" 2>&1 &
PIDS="$PIDS $!"
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.05
done

run() {  # $1: shown | minimised
    (cd "$BUILD/data" && KELVAS5_DIAG="$OUT/$1.log" python3 "$HERE/proc_cpu.py" \
        --seconds "$SECONDS_PLAYED" --json "$OUT/$1.json" -- "$BUILD/kelvas5" --nosound \
        >"$OUT/$1.out" 2>&1) &
    RUN=$!
    if [ "$1" = minimised ]; then
        window=$(xdotool search --sync --onlyvisible --name '^kelvas5$' | head -n1)
        xdotool windowminimize --sync "$window"
        xprop -id "$window" _NET_WM_STATE >"$OUT/minimised.state"
    fi
    wait "$RUN"
}
echo "minimised: shown ..." >&2
run shown
echo "minimised: minimised ..." >&2
run minimised
for name in shown minimised; do
    python3 - "$OUT/$name.json" "$OUT/$name.log" "$name" <<'PY'
import json, sys
report = json.load(open(sys.argv[1]))
log = open(sys.argv[2]).read().splitlines()
scenes = [l.split(" ", 1)[1] for l in log if " scene scene=" in l or " stage scene=" in l]
host = [l for l in log if "host figures:" in l]
print(f"{sys.argv[3]}: {json.dumps({k: v for k, v in report.items() if k != 'threads'})}")
print(f"  threads: {report.get('threads')}")
print(f"  timeline: {len(scenes)} scene starts and stage changes, last: {scenes[-1] if scenes else None}")
print(f"  {host[0].split(' ', 1)[1][:160] if host else 'no host figures'}")
PY
done
cat "$OUT/minimised.state"
echo "minimised: logs in $OUT" >&2
