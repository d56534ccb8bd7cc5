#!/bin/sh
# Sync as people see and hear it: the default data set plays in an Xvfb window through a
# private PulseAudio and a private PipeWire (pipewire-pulse, WirePlumber, its own session bus),
# each with a null sink as the default. k5syncprobe records the sink's monitor (timestamped by
# the latency the server reports) and polls, in Xvfb's framebuffer, the pixels that each musical
# event of a --record run of the same demo alone changes; each event's sound is placed on the
# recording's timeline by cross-correlation and its picture by when those pixels change, and
# the picture's offset from the sound is reported (median and worst). The virtual clock's own
# figure comes from the recording's log.
# usage: bench/sync_figures.sh [BUILD_DIR]
#   K5_SYNC_SECONDS=N (default 78: Escape 2 s before the end),
#   K5_SYNC_SERVERS="pulseaudio pipewire pipewire-busy pipewire-sdl" (pipewire-busy: another
#   stream of 10 ms plays too; pipewire-sdl: SDL's own PipeWire driver),
#   K5_SYNC_IDLE_SINK=1 (no quiet stream keeping the null sink busy),
#   KELVAS5_PICTURE_DELAY_MS=N (the method's check: the picture N ms late, unknown to the music),
#   K5_SYNC_WAYLAND=1 (the demo fullscreen under Weston, which draws into Xvfb with its x11 back
#   end: the host's own Wayland buffers and the compositor's presentation times)
set -eu
# The private X server's window, not one on the session's Wayland desktop (which the program
# prefers where both are named).
unset WAYLAND_DISPLAY
BUILD=$(cd "${1:-build}" && pwd)
OUT=$(mktemp -d /tmp/k5-sync.XXXXXX)
SECONDS_PLAYED=${K5_SYNC_SECONDS:-78}
PIDS=""
cleanup() {  # the last started first: a compositor before its X server
    for pid in $(echo $PIDS | tr ' ' '\n' | tac); do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    done
}
trap cleanup EXIT INT TERM

mkdir -p "$OUT/fb"
exec 3>"$OUT/display"
Xvfb -displayfd 3 -fbdir "$OUT/fb" -screen 0 1280x1024x24 -nolisten tcp >"$OUT/xvfb.log" 2>&1 &
PIDS="$PIDS $!"
for _ in $(seq 100); do [ -s "$OUT/display" ] && break; sleep 0.05; done
DISPLAY=":$(head -n1 "$OUT/display")"
export DISPLAY
WAYLAND=""
DEMO_ARGS=""
if [ "${K5_SYNC_WAYLAND:-0}" = 1 ]; then
    # Weston's output is the whole screen; the fullscreen window's 4:3 picture is 1280x960 in it.
    mkdir -p "$OUT/weston-run"
    chmod 700 "$OUT/weston-run"
    XDG_RUNTIME_DIR="$OUT/weston-run" weston --backend=x11-backend.so --use-pixman --no-config \
        --idle-time=0 --socket=wayland-k5 --width=1280 --height=1024 \
        --log="$OUT/weston.log" &
    PIDS="$PIDS $!"
    for _ in $(seq 200); do [ -S "$OUT/weston-run/wayland-k5" ] && break; sleep 0.05; done
    # A path: the sound servers' runtime directory is another.
    WAYLAND="WAYLAND_DISPLAY=$OUT/weston-run/wayland-k5"
    DEMO_ARGS=--fullscreen
    export RECT=0,32,1280,960
fi

echo "sync: recording $SECONDS_PLAYED s on the virtual clock ..." >&2
KELVAS5_DIAG="$OUT/record.log" "$BUILD/kelvas5" --data "$BUILD/data" --record "$OUT/record" \
    --escape-at "$SECONDS_PLAYED" >/dev/null 2>"$OUT/record.err"
"$BUILD/k5syncprobe" virtual "$OUT/record.log" || true

start_server() {  # $1: pulseaudio | pipewire, $2: its directory; sets ENVS
    dir="$2"
    mkdir -p "$dir/run" "$dir/home/.config"
    chmod 700 "$dir/run"
    ENVS="XDG_RUNTIME_DIR=$dir/run HOME=$dir/home XDG_CONFIG_HOME=$dir/home/.config \
PULSE_SERVER=unix:$dir/run/pulse/native DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/run/bus"
    if [ "$1" = pulseaudio ]; then
        printf '.include /etc/pulse/default.pa\nload-module module-null-sink sink_name=k5null\nset-default-sink k5null\n' >"$dir/server.pa"
        env $ENVS pulseaudio -n -F "$dir/server.pa" --daemonize=no --exit-idle-time=-1 \
            --use-pid-file=no >"$dir/server.log" 2>&1 &
        PIDS="$PIDS $!"
    else
        env $ENVS dbus-daemon --session --nofork --address="unix:path=$dir/run/bus" >"$dir/dbus.log" 2>&1 &
        PIDS="$PIDS $!"
        for _ in $(seq 100); do [ -S "$dir/run/bus" ] && break; sleep 0.05; done
        env $ENVS pipewire >"$dir/pipewire.log" 2>&1 &
        PIDS="$PIDS $!"
        for _ in $(seq 100); do [ -S "$dir/run/pipewire-0" ] && break; sleep 0.05; done
        env $ENVS wireplumber >"$dir/wireplumber.log" 2>&1 &
        PIDS="$PIDS $!"
        env $ENVS pipewire-pulse >"$dir/pipewire-pulse.log" 2>&1 &
        PIDS="$PIDS $!"
        for _ in $(seq 200); do env $ENVS pactl info >/dev/null 2>&1 && break; sleep 0.05; done
        env $ENVS pactl load-module module-null-sink sink_name=k5null >/dev/null
    fi
    for _ in $(seq 200); do
        env $ENVS pactl set-default-sink k5null >/dev/null 2>&1 || true
        [ "$(env $ENVS pactl get-default-sink 2>/dev/null)" = k5null ] && return 0
        sleep 0.05
    done
    echo "sync: $1 did not start (logs in $dir)" >&2
    return 1
}

# Escape, as a user presses it, $SECONDS_PLAYED after the first frame (from the log $1).
press_escape() {
    for _ in $(seq 400); do grep -q "first frame shown" "$1" 2>/dev/null && break; sleep 0.05; done
    sleep "$SECONDS_PLAYED"
    if [ -n "$WAYLAND" ]; then
        win=$(xdotool search --onlyvisible --class '^Weston Compositor$' 2>/dev/null | head -n1)
    else
        win=$(xdotool search --onlyvisible --name '^kelvas5$' 2>/dev/null | head -n1)
    fi
    [ -n "$win" ] && xdotool windowfocus --sync "$win" key Escape
}

# The sink's latency, in microseconds.
sink_latency_us() {
    env $ENVS pactl list sinks 2>/dev/null |
        sed -n 's/^[[:space:]]*Latency: \([0-9]*\) usec.*/\1/p' | head -n1
}

for run in ${K5_SYNC_SERVERS:-pulseaudio pipewire pipewire-busy pipewire-sdl}; do
    echo "sync: $run ..." >&2
    server=${run%%-*}
    dir="$OUT/$run"
    start_server "$server" "$dir"
    DRIVER=""
    [ "$run" = pipewire-sdl ] && DRIVER="SDL_AUDIODRIVER=pipewire"
    env $ENVS "$BUILD/k5syncprobe" capture k5null.monitor "$OUT/fb/Xvfb_screen0" "$dir" \
        "$OUT/record" "$OUT/record.log" &
    PROBE=$!
    PIDS="$PIDS $PROBE"
    for _ in $(seq 200); do [ -e "$dir/ready" ] && break; sleep 0.05; done
    # PulseAudio's idle null sink renders its monitor in blocks of up to 2 s, and a new stream
    # waits for the block to end: the music would start up to 2 s after the scenes. A quiet
    # stream of 10 ms keeps it rendering in small blocks, as a sink in use on a desktop does. On
    # PipeWire the same stream (pipewire-busy) makes the graph's cycle 5.3 ms instead of the
    # program's own 21.3 ms.
    KEEP=""
    if { [ "$run" = pulseaudio ] && [ "${K5_SYNC_IDLE_SINK:-0}" != 1 ]; } ||
        [ "$run" = pipewire-busy ]; then
        env $ENVS pacat --playback --raw --latency-msec=10 --device=k5null /dev/zero \
            >"$dir/pacat.log" 2>&1 &
        KEEP=$!
        PIDS="$PIDS $KEEP"
        # PulseAudio's idle null sink has rendered up to 2 s ahead when the quiet stream joins,
        # and a new stream is heard only after that: wait until the sink is down to its small
        # latency, as a sink in use is.
        for _ in $(seq 100); do
            lat=$(sink_latency_us)
            [ -n "$lat" ] && [ "$lat" -lt 50000 ] && break
            sleep 0.05
        done
    fi
    env $ENVS $DRIVER $WAYLAND KELVAS5_DIAG="$dir/diag.log" timeout -s TERM $((SECONDS_PLAYED + 10)) \
        "$BUILD/kelvas5" --data "$BUILD/data" $DEMO_ARGS >"$dir/kelvas5.out" 2>"$dir/kelvas5.err" &
    DEMO=$!
    PIDS="$PIDS $DEMO"
    press_escape "$dir/diag.log"
    wait "$DEMO" && echo "sync: $run ended by Escape" >&2 || echo "sync: $run exit code $?" >&2
    kill -TERM "$PROBE"
    wait "$PROBE" || true
    [ -n "$KEEP" ] && kill "$KEEP" 2>/dev/null || true
    "$BUILD/k5syncprobe" analyse "$OUT/record" "$OUT/record.log" "$dir" "$run" || true
done
echo "sync: logs in $OUT" >&2
