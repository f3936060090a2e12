#!/usr/bin/env bash
# Real-time factor of `larkline analyze` on a 10-minute, 48 kHz stereo recording
# (decoding, down-mixing and resampling included), with one and with two threads.
#
#   bench/analyze/analyze_speed.sh [path/to/larkline]
#
# The recording is the 48 kHz stereo choir clip repeated to 600 s, made with sox.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
larkline=${1:-$repo/build/release/src/app/larkline}
shared=$(cd "$repo/../shared" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

clip="$shared/testdata/melodies/choir_aahs_48k_stereo.wav"
long="$work/ten_minutes_48k_stereo.wav"
clip_seconds=$(soxi -D "$clip")
repeats=$(python3 -c "import math; print(math.ceil(600 / $clip_seconds) - 1)")
sox "$clip" "$long" repeat "$repeats" trim 0 600
echo "input: $(soxi -D "$long") s, $(soxi -r "$long") Hz, $(soxi -c "$long") channels"

for threads in 1 2; do
  best=""
  for run in 1 2 3; do
    start=$(date +%s.%N)
    "$larkline" analyze "$long" --threads "$threads" --csv "$work/out.csv" --midi "$work/out.mid" >/dev/null
    end=$(date +%s.%N)
    seconds=$(python3 -c "print($end - $start)")
    if [ -z "$best" ] || python3 -c "import sys; sys.exit(0 if $seconds < $best else 1)"; then best=$seconds; fi
  done
  python3 -c "print(f'threads $threads: best of 3 {float($best):.2f} s wall, {600 / float($best):.0f}x real time')"
done
