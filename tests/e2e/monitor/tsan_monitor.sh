#!/usr/bin/env bash
# `larkline monitor` built with the thread sanitizer, run against a private PulseAudio daemon
# while a melody plays into its microphone, with recording and every output on. Fails on any
# sanitizer report.
#
#   cmake --preset tsan && cmake --build build/tsan --target larkline
#   tests/e2e/monitor/tsan_monitor.sh [build/tsan/src/app/larkline]
set -euo pipefail
repo=$(cd "$(dirname "$0")/../../.." && pwd)
larkline=${1:-$repo/build/tsan/src/app/larkline}
shared=$(cd "$repo/../shared" && pwd)
work=$(mktemp -d)
fixture="$repo/tests/platform/pulse-fixture.sh"
cleanup() {
  "$fixture" stop "$work/pulse" >/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
"$fixture" start "$work/pulse" >/dev/null
export PULSE_SERVER="unix:$work/pulse/native"

# libpulse hands its mutexes to its own thread in code the sanitizer cannot see (the same
# excuse the platform tests carry); nothing else is excused.
echo "race:pa_mutex_lock" >"$work/suppressions"
export TSAN_OPTIONS="suppressions=$work/suppressions halt_on_error=0 exitcode=66 log_path=$work/tsan"

sox "$shared/testdata/melodies/flute.wav" "$work/melody.wav" pad 0.8 0
(sleep 1 && paplay -d lrk_mic_feed "$work/melody.wav") &
"$larkline" monitor --seconds 11 --record --csv "$work/out.csv" --midi "$work/out.mid" --wav "$work/out.wav" \
  2>"$work/status" || { echo "larkline monitor failed"; cat "$work/status"; cat "$work"/tsan.* 2>/dev/null; exit 1; }
wait

frames=$(($(wc -l <"$work/out.csv") - 1))
voiced=$(awk -F, 'NR > 1 && $4 == "1"' "$work/out.csv" | wc -l)
echo "monitored: $frames frames, $voiced voiced; status lines:"
cat "$work/status"
if compgen -G "$work/tsan.*" >/dev/null; then
  echo "thread sanitizer reports:"
  cat "$work"/tsan.*
  exit 1
fi
echo "thread sanitizer: no reports"
