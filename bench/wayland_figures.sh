#!/bin/sh
# The window's cost on Wayland against X11: whole-process CPU and peak memory (proc_cpu.py) of a
# run of K5_WAYLAND_SECONDS (default 40) with the No Sound device, in turns: in an Xvfb window
# (the X server's shared images), under Weston (the host's own wl_shm buffers), and once under
# Weston through SDL's GL renderer (Mesa's software GL, the path the window took before).
# Weston draws with pixman into a window of its own Xvfb (its x11 back end: the headless one has
# no seat, without which SDL 2.26's Wayland driver crashes); its own runtime directory.
# usage: bench/wayland_figures.sh [BUILD_DIR]   (K5_WAYLAND_TURNS=N pairs, default 2)
set -eu
BUILD=$(cd "${1:-build}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
OUT=$(mktemp -d /tmp/k5-wayland-figures.XXXXXX)
SECONDS_PLAYED=${K5_WAYLAND_SECONDS:-40}
PIDS=""
cleanup() {  # the last started first: a compositor before its X server
    for pid in $(echo $PIDS | tr ' ' '\n' | tac); do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    done
}
trap cleanup EXIT INT TERM

start_xvfb() {  # $1: a name; sets XVFB_DISPLAY
    exec 3>"$OUT/$1.display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$OUT/$1-xvfb.log" 2>&1 &
    PIDS="$PIDS $!"
    for _ in $(seq 100); do [ -s "$OUT/$1.display" ] && break; sleep 0.05; done
    exec 3>&-
    XVFB_DISPLAY=":$(head -n1 "$OUT/$1.display")"
}

start_xvfb x11
X11_DISPLAY=$XVFB_DISPLAY
start_xvfb weston
mkdir -p "$OUT/run"
chmod 700 "$OUT/run"
env DISPLAY="$XVFB_DISPLAY" XDG_RUNTIME_DIR="$OUT/run" weston --backend=x11-backend.so \
    --use-pixman --no-config --idle-time=0 --socket=wayland-k5 --width=1200 --height=960 \
    --log="$OUT/weston.log" &
PIDS="$PIDS $!"
for _ in $(seq 200); do [ -S "$OUT/run/wayland-k5" ] && break; sleep 0.05; done

run() {  # $1: name, then NAME=VALUE pairs for the program
    name=$1
    shift
    echo "wayland figures: $name ..." >&2
    (cd "$BUILD/data" && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$@" \
        KELVAS5_DIAG="$OUT/$name.log" python3 "$HERE/proc_cpu.py" --seconds "$SECONDS_PLAYED" \
        --json "$OUT/$name.json" -- "$BUILD/kelvas5" --nosound \
        >"$OUT/$name.out" 2>"$OUT/$name.err")
}

WAYLAND="XDG_RUNTIME_DIR=$OUT/run WAYLAND_DISPLAY=wayland-k5"
for turn in $(seq "${K5_WAYLAND_TURNS:-2}"); do
    run "x11-$turn" DISPLAY="$X11_DISPLAY"
    run "wayland-$turn" $WAYLAND
done
run wayland-gl $WAYLAND SDL_RENDER_DRIVER=opengl

for json in "$OUT"/*.json; do
    name=$(basename "$json" .json)
    python3 - "$json" "$OUT/$name.log" "$name" <<'PY'
import json, re, sys
report = json.load(open(sys.argv[1]))
window = next((l.split("window: ", 1)[1].strip() for l in open(sys.argv[2]) if "window: " in l), "?")
print(f"{sys.argv[3]:<12} CPU {report['cpu_percent']:6.1f} % of a core, peak RSS "
      f"{report['peak_rss_kb'] / 1024:6.1f} MB, exit {report['exit_code']}  ({window})")
PY
done
echo "wayland figures: logs in $OUT" >&2
