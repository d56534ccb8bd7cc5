#!/bin/sh
# The figures of a real window: two whole runs of the default data set (80 s each) in an Xvfb
# window, one with the No Sound device and one with SDL's disk audio writer, each measured from
# outside (/proc: CPU by thread, peak memory, the exec time) and from its diagnostic log
# (KELVAS5_DIAG: rows heard and seen, refreshes missed, presents, the first frame shown).
# usage: bench/figures.sh [BUILD_DIR]   (default build; run from the repository root)
set -eu
# The private X server's window, not one on the session's Wayland desktop (which the program
# prefers where both are named).
unset WAYLAND_DISPLAY
BUILD=$(cd "${1:-build}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
OUT=$(mktemp -d /tmp/k5-figures.XXXXXX)
DISPLAY_NUMBER=${K5_FIGURES_DISPLAY:-$((70 + $$ % 100))}

Xvfb ":$DISPLAY_NUMBER" -screen 0 1280x1024x24 -nolisten tcp >"$OUT/xvfb.log" 2>&1 &
XVFB=$!
trap 'kill $XVFB 2>/dev/null || true' EXIT INT TERM
for _ in $(seq 50); do
    DISPLAY=":$DISPLAY_NUMBER" xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done

run() {
    name=$1
    shift
    echo "figures: $name ..." >&2
    (cd "$BUILD/data" && env DISPLAY=":$DISPLAY_NUMBER" KELVAS5_DIAG="$OUT/$name.log" "$@" \
        python3 "$HERE/proc_cpu.py" --json "$OUT/$name.json" -- "$BUILD/kelvas5" $ARGS \
        >"$OUT/$name.out" 2>"$OUT/$name.err")
}

ARGS=--nosound run nosound
ARGS= run disk SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$OUT/audio.raw"
rm -f "$OUT/audio.raw"

python3 "$HERE/figures.py" "No Sound:$OUT/nosound.log:$OUT/nosound.json" \
    "disk audio:$OUT/disk.log:$OUT/disk.json"
echo "figures: logs in $OUT" >&2
