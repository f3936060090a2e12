#!/usr/bin/env bash
# CPU time per second of live monitoring, against a private PulseAudio daemon whose virtual
# microphone plays the three melodies in a loop.
#
#   bench/monitor/monitor_cpu.sh [path/to/larkline] [seconds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
larkline=${1:-$here/../../build/release/src/app/larkline}
seconds=${2:-20}
# shellcheck source=../melody_loop.sh
source "$here/../melody_loop.sh"

/usr/bin/time -f "%U %S %e" -o "$work/time" "$larkline" monitor --seconds "$seconds" --csv "$work/out.csv" >/dev/null 2>&1
read -r user sys wall <"$work/time"
frames=$(($(wc -l <"$work/out.csv") - 1))
python3 - "$user" "$sys" "$wall" "$seconds" "$frames" "$work/out.csv" <<'PY'
import sys, csv
user, system, wall, seconds, frames = map(float, sys.argv[1:6])
times = [float(r["time"]) for r in csv.DictReader(open(sys.argv[6]))]
gaps = sum(1 for a, b in zip(times, times[1:]) if abs(b - a - 0.016) > 1e-6)
print(f"monitored {seconds:.0f} s: {frames:.0f} frames, {gaps} gaps (dropped chunks)")
print(f"CPU {user + system:.2f} s in {wall:.2f} s wall: {(user + system) / seconds * 1000:.0f} ms of CPU per second of monitoring")
PY
