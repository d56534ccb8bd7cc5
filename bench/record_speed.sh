#!/bin/sh
# The whole demo recorded on a chosen set of cores: prints each run's wall time and the median.
# Usage: bench/record_speed.sh [BUILD_DIR] [CPUS] [RUNS]   (defaults: build, 0-3, 5)
set -eu
build=${1:-build}
cpus=${2:-0-3}
runs=${3:-5}
out=$(mktemp -d /tmp/k5-record-speed.XXXXXX)
trap 'rm -rf "$out"' EXIT
kelvas5=$(cd "$build" && pwd)/kelvas5
times=""
for i in $(seq "$runs"); do
    rm -rf "$out/rec"
    start=$(date +%s.%N)
    (cd "$build/data" && taskset -c "$cpus" "$kelvas5" --record "$out/rec" 2>/dev/null >/dev/null)
    end=$(date +%s.%N)
    t=$(awk "BEGIN {printf \"%.3f\", $end - $start}")
    echo "run $i: $t s"
    times="$times $t"
done
echo "$times" | tr ' ' '\n' | grep . | sort -n |
    awk '{a[NR]=$1} END {printf "median of %d runs on cpus '"$cpus"': %.3f s\n", NR, a[int((NR+1)/2)]}'
