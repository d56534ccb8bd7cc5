#!/bin/sh
# --video against the two-step way, in one run on the same cores: the whole demo at 1080p
# (1440x1080, libx264 CRF 18 preset medium, AAC 192 kbit/s, +faststart) straight from the
# virtual clock, against --record's PNGs and audio.wav scaled the same way and encoded by the
# ffmpeg program with the same settings, taking turns ROUNDS times (default 3) so that a change
# in the machine's load meets both alike; the medians are compared. Also the peak memory of
# --video at 2160p (2880x2160) in each container over the first 20 s of the demo.
# usage: [ROUNDS=N] bench/video_vs_ffmpeg.sh [BUILD_DIR] [CPUS]   (CPUS: a taskset list such
#        as 0-3; default all; run from the repository root)
set -eu
BUILD=$(cd "${1:-build}" && pwd)
CPUS=${2:-}
ROUNDS=${ROUNDS:-3}
# The same frames as --video's: whole factors with nearest-neighbour (4 x 5), then linear to
# 1440x1080, in RGB (the PNGs are paletted; a filter chain on them would otherwise dither).
SHARP="format=rgb24,scale=1280:1000:flags=neighbor,scale=1440:1080:flags=bilinear,format=yuv420p"
OUT=$(mktemp -d /tmp/k5-video-bench.XXXXXX)
trap 'rm -rf "$OUT/frames"' EXIT INT TERM

pin() {
    if [ -n "$CPUS" ]; then taskset -c "$CPUS" "$@"; else "$@"; fi
}

# Runs a command under GNU time; prints "seconds peak_kB".
measure() {
    name=$1
    shift
    echo "video bench: $name ..." >&2
    (cd "$BUILD/data" && pin /usr/bin/time -f "%e %M" -o "$OUT/$name.time" "$@" \
        >"$OUT/$name.out" 2>"$OUT/$name.err") || {
        echo "video bench: $name failed:" >&2
        cat "$OUT/$name.err" >&2
        exit 1
    }
    cat "$OUT/$name.time"
}

record=$(measure record "$BUILD/kelvas5" --record "$OUT/frames")
videos=""
ffmpegs=""
for round in $(seq "$ROUNDS"); do
    videos="$videos,$(measure "video$round" "$BUILD/kelvas5" --video "$OUT/video.mp4")"
    ffmpegs="$ffmpegs,$(measure "ffmpeg$round" ffmpeg -v error -y -framerate 25175000/359200 \
        -i "$OUT/frames/frame-%06d.png" -i "$OUT/frames/audio.wav" \
        -vf "$SHARP" -c:v libx264 -crf 18 -preset medium \
        -pix_fmt yuv420p -c:a aac -b:a 192k -movflags +faststart "$OUT/ffmpeg.mp4")"
done
uhd=""
for ext in mp4 mkv webm; do
    uhd="$uhd,$ext $(measure "uhd-$ext" "$BUILD/kelvas5" --video "$OUT/uhd.$ext" --video-height 2160 \
        --escape-at 20)"
done

frames=$(ls "$OUT/frames" | grep -c '^frame-')
cores=${CPUS:-all $(nproc)}
python3 - "$videos" "$record" "$ffmpegs" "$uhd" "$frames" "$cores" \
    "$(stat -c %s "$OUT/video.mp4")" "$(stat -c %s "$OUT/ffmpeg.mp4")" <<'PY'
import statistics, sys
def runs(text):
    return [[float(x) for x in run.split()] for run in text.strip(",").split(",")]
def median(text):
    r = runs(text)
    return [statistics.median(x[0] for x in r), max(x[1] for x in r)], [x[0] for x in r]
video, video_all = median(sys.argv[1])
ffmpeg, ffmpeg_all = median(sys.argv[3])
record = [float(x) for x in sys.argv[2].split()]
uhd = [run.split() for run in sys.argv[4].strip(",").split(",")]
frames, cores = sys.argv[5], sys.argv[6]
vsize, fsize = int(sys.argv[7]) / 1e6, int(sys.argv[8]) / 1e6
print(f"| the whole demo, {frames} frames at 1440x1080, cores {cores} | wall time (median of {len(video_all)}) | peak memory | file |")
print("|---|---|---|---|")
runs_text = lambda r: ", ".join(f"{x:.1f}" for x in r)
print(f"| `kelvas5 --video demo.mp4` | {video[0]:.1f} s ({runs_text(video_all)}) | {video[1]/1024:.0f} MB | {vsize:.1f} MB |")
print(f"| `kelvas5 --record DIR` | {record[0]:.1f} s | {record[1]/1024:.0f} MB | |")
print(f"| `ffmpeg` from those PNGs, same settings | {ffmpeg[0]:.1f} s ({runs_text(ffmpeg_all)}) | {ffmpeg[1]/1024:.0f} MB | {fsize:.1f} MB |")
print(f"| record, then ffmpeg | {record[0] + ffmpeg[0]:.1f} s | | |")
print(f"| `--video` / `ffmpeg` | {video[0] / ffmpeg[0]:.2f} (target at most 1.10) | | |")
print(f"| `--video` / (record + ffmpeg) | {video[0] / (record[0] + ffmpeg[0]):.2f} (target below 1) | | |")
for ext, seconds, peak in uhd:
    print(f"| `--video demo.{ext} --video-height 2160`, first 20 s | {float(seconds):.1f} s | {float(peak)/1024:.0f} MB | |")
PY
echo "video bench: files in $OUT" >&2
